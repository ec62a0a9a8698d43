// MultiSelectDialog: a modal check-list. The caller hands it the item texts
// and one tick per item; a click on an item's check box toggles its tick, a
// click on its text only selects the row. After IDOK the caller reads the
// ticks back; on Cancel they are left as the caller gave them.
#pragma once
#include "platform/vexacore/VXFlags.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValueArray.h"
#include "platform/vexaframe/ColorControls.h"
#include "platform/vexaframe/VFDialog.h"

class MultiSelectDialog : public CDialog {
public:
    enum { IDD = 879, IDC_PROMPT = 1010, IDC_LIST = 1202 };
    // State images: empty box, ticked box, crossed box (icons 314, 317, 315).
    enum { ImageEmpty = 0, ImageTicked = 1, ImageCrossed = 2 };
    // Clicks left of this (pixels from the row's edge) hit the check box.
    static constexpr int kBoxWidth = 16;

    MultiSelectDialog(const vexa::VXString& title, const vexa::VXString& prompt, QWidget* parent = nullptr);
    ~MultiSelectDialog() override;

    void setItems(const vexa::VXStringArray& items, const vexa::VXFlags& ticks);
    void getFlags(vexa::VXFlags& ticks) const;

    const CImageListEx& stateImages() const { return m_images; }

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    void OnListClick();

    DlgListCtrl m_list{*this, IDC_LIST};
    CImageListEx m_images;
    vexa::VXFlags m_ticks;
    vexa::VXStringArray m_items;
    vexa::VXString m_title;
    vexa::VXString m_prompt;
};
