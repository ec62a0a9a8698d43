// The template dialog: name, channel count and channels of a device
// template before the device window saves it. It neither saves nor marks the
// show changed; the caller does what it needs.
#pragma once
#include "model/DMXDeviceTemplate.h"
#include "ui/dialogs/ChannelListPart.h"
#include "ui/dialogs/KestDialog.h"

class EditTemplateDialog : public KestDialog {
public:
    EditTemplateDialog(DMXDeviceTemplate* tmpl, QWidget* parent = nullptr);
    ~EditTemplateDialog() override;

    void OnButtonClicked(int id);
    void OnChannelDblClk();

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    vexa::VXString m_name;
    int m_count = 0;
    DMXDeviceTemplate* m_template;
    ChannelListPart m_channels{*this, 1013, 0};
};
