// The controller dialog: a new controller of a chosen type on an interface
// found on the machine, or an existing one renamed and moved to another
// interface of its type. The interfaces come from the controller manager's
// lookups (its factory).
#pragma once
#include "platform/vexacore/VXValueArray.h"
#include "ui/dialogs/KestDialog.h"

class DMXController;

class EditControllerDialog : public KestDialog {
public:
    EditControllerDialog(DMXController* controller, QWidget* parent = nullptr);
    ~EditControllerDialog() override;

    // The controller edited, or the one OK created (null when none could be).
    DMXController* controller() const { return m_controller; }

    void OnTypeChanged();
    void fillDevices();
    // What control 1012 says of the device list for the chosen type (empty
    // when the list speaks for itself).
    vexa::VXString note() const;

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    DMXController* m_controller;
    bool m_existing;
    bool m_devicesFound = false;
    vexa::VXString m_name;
    DlgComboBox m_typeBox{*this, 1002};
    int m_type = 0;
    DlgComboBox m_deviceBox{*this, 1010};
    int m_deviceIndex = -1;
    vexa::VXStringArray m_devices;
};
