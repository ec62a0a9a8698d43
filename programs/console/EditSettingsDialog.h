// The console's settings: the controller of its universe and the channel
// mode of the next start.
#pragma once
#include "platform/vexaframe/VFDialog.h"
#include "vexa/VXArray.h"

class DMXController;
class DMXUniverse;

class EditSettingsDialog : public CDialog {
public:
    // The button ids must stay inside the 1000 to 2000 range the constructor registers, or their
    // clicks would not reach OnControllerCommand.
    enum Control : int {
        IdController = 1002, IdEditController = 1005, IdAddController = 1006,
        IdRemoveController = 1007, IdMode = 1039
    };
    static constexpr const char* kRestartText =
        "<b>The channels configuration has been changed.</b><p>You need to restart the program for this to take effect.";

    explicit EditSettingsDialog(QWidget* parent = nullptr);

    static const DlgTemplate& layout();

    DMXUniverse* universe() const { return m_universe; }
    DMXController* boundController() const { return m_bound; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    void fillControllerList();
    void OnSelChangeController();
    void OnControllerCommand(int id);
    DMXController* selectedController() const;

    DMXUniverse* m_universe = nullptr;
    // The controller found on m_universe at the last fill; OnOK compares the choice with it to
    // decide whether to rebind.
    DMXController* m_bound = nullptr;
    DMXController* m_chosen = nullptr;
    int m_controllerIndex = 0;
    // Parallel to the rows of the controller box, null at row 0; the dialog does not delete these
    // objects itself.
    vexa::VXArray<DMXController*> m_controllers;
    int m_modeIndex = 0;
    vexa::VXArray<int> m_modeValues;
    // The mode setting as read at opening, so OnOK can tell a real change.
    int m_storedChannels = 16;
    DlgComboBox m_controllerBox{*this, IdController};
    DlgComboBox m_modeBox{*this, IdMode};
};
