// Adds a number of new devices of one template to one universe, each at the
// first free place.
#pragma once
#include <vector>
#include "ui/dialogs/KestDialog.h"

class DMXDeviceTemplate;
class DMXUniverse;
class KestlibDeviceListPanel;

class InsertDevicesDialog : public KestDialog {
public:
    // `list` gets the new devices (null: the device list of theMgrBase).
    explicit InsertDevicesDialog(QWidget* parent = nullptr, KestlibDeviceListPanel* list = nullptr);
    ~InsertDevicesDialog() override;

    void OnUniverseChanged();
    // Fills the type list from the universe's class; an empty list shows
    // the hint that says how to make a template.
    void fillTemplates();
    static constexpr int IdNoTemplateHint = 1032;
    static vexa::VXString noTemplateHint();
    int added() const { return m_added; }

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    void showNoTemplateHint(bool show);

    int m_number = 1;
    DlgComboBox m_templateBox{*this, 1010};
    int m_templateIndex = -1;
    DlgComboBox m_universeBox{*this, 1011};
    int m_universeIndex = -1;
    std::vector<DMXDeviceTemplate*> m_templates;
    std::vector<DMXUniverse*> m_universes;
    KestlibDeviceListPanel* m_list;
    int m_added = 0;
};
