// Renames a scene or effect group and sets the colour of its label; the
// sample shows the name in that colour while it is typed.
#pragma once
#include "ui/dialogs/KestDialog.h"

class DMXSceneGroup;

class EditGroupDialog : public KestDialog {
public:
    EditGroupDialog(DMXSceneGroup* group, QWidget* parent = nullptr);
    ~EditGroupDialog() override;

    void OnButtonClicked(int id);

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    vexa::VXString m_name;
    COLORREF m_color = 0;
    DlgColorStatic m_sample{*this, 1020};
    DMXSceneGroup* m_group;
};
