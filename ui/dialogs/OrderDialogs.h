// The order dialogs: the order of the device list, and the order of the
// scene or effect list (which is also the order of their buttons and of the
// show file). Both keep the resource's caption "Order Devices".
#pragma once
#include <vector>
#include "ui/dialogs/KestDialog.h"
#include "ui/dialogs/RowMoves.h"

class DMXDevice;
class DMXScene;
class KestlibDeviceListPanel;
class KestlibSceneListPanel;

// What both share: the list, the enable rules and the four move buttons.
class OrderDialogBase : public KestDialog {
public:
    explicit OrderDialogBase(QWidget* parent);

    void OnButtonClicked(int id);
    void OnListClick();

    static const DlgTemplate& layout();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    // Fills the list (columns and one row per element) and selects row 0.
    void fillList(const std::vector<vexa::VXString>& columns);
    virtual int rowCount() const = 0;
    virtual std::vector<vexa::VXString> rowTexts(int row) const = 0;
    virtual void reorder(const std::vector<int>& order) = 0;
    void writeRows(const std::vector<int>& selected);

    DlgListCtrl m_list{*this, 1034};
};

class OrderDevicesDialog : public OrderDialogBase {
public:
    // `list` is the device list window (null: the one of theMgrBase).
    explicit OrderDevicesDialog(QWidget* parent = nullptr, KestlibDeviceListPanel* list = nullptr);
    const std::vector<DMXDevice*>& devices() const { return m_devices; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    int rowCount() const override { return int(m_devices.size()); }
    std::vector<vexa::VXString> rowTexts(int row) const override;
    void reorder(const std::vector<int>& order) override;

private:
    KestlibDeviceListPanel* m_panel;
    std::vector<DMXDevice*> m_devices;
};

class OrderScenesDialog : public OrderDialogBase {
public:
    // kind 1 scenes, 2 effects; `list` is the window that shows them (null:
    // the one of theMgrBase).
    OrderScenesDialog(int kind, QWidget* parent = nullptr, KestlibSceneListPanel* list = nullptr);
    const std::vector<DMXScene*>& scenes() const { return m_scenes; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    int rowCount() const override { return int(m_scenes.size()); }
    std::vector<vexa::VXString> rowTexts(int row) const override;
    void reorder(const std::vector<int>& order) override;

private:
    int m_kind;
    KestlibSceneListPanel* m_panel;
    std::vector<DMXScene*> m_scenes;
};
