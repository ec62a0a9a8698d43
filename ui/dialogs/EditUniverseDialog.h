// The universe dialog: its name and the one controller that carries it (or
// none). Controllers that carry another universe are not offered.
#pragma once
#include <vector>
#include "ui/dialogs/KestDialog.h"

class DMXController;
class DMXUniverse;

class EditUniverseDialog : public KestDialog {
public:
    EditUniverseDialog(DMXUniverse* universe, QWidget* parent = nullptr);
    ~EditUniverseDialog() override;

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    DMXUniverse* m_universe;
    vexa::VXString m_name;
    DlgComboBox m_controllerBox{*this, 1024};
    int m_controllerIndex = 0;
    std::vector<DMXController*> m_controllers;
};

// Binds the controller to the universe (either may have been bound before)
// and hands it the universe's channels: its maximum channel and every value.
void bindUniverseController(DMXUniverse* universe, DMXController* controller);
// Sends the universe's maximum channel and values to its controller.
void resendUniverse(DMXUniverse* universe);
