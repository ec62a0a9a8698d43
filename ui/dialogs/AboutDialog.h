// The about box: product, version and the versions of the libraries, and a
// link to the maker's support pages, over the picture "about.jpg" of the
// image folder when there is one (else white).
#pragma once
#include "platform/vexaframe/XImage.h"
#include "ui/dialogs/KestDialog.h"

class AboutDialog : public KestDialog {
public:
    AboutDialog();
    ~AboutDialog() override;

    // The HTML of the information text; every product value is escaped.
    static vexa::VXString informationText();
    bool OnEraseBkgnd(XDC& dc, const CRect& client);
    const XImage& picture() const { return m_picture; }

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    DlgColorStatic m_text{*this, 1742};
    XImage m_picture;
};
