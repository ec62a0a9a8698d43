/*
 * Shows product and library versions with a support link over a picture or a white ground.
 * OnInitDialog hooks up the background painting, and the data exchange then loads the picture and
 * puts the HTML from informationText into the text control. That text is put together from the
 * product settings, with fallbacks where a setting is missing.
 */
#include "ui/dialogs/AboutDialog.h"

#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/XDC.h"
#include "platform/vexakit/VXCommandLine.h"
#include <QtGlobal>

using vexa::VXString;

namespace {

const DlgTemplate kAboutTemplate{
    805, "About this software", 246, 172,
    {
        {1742, DlgKind::HtmlStatic, "Software Information", 10, 83, 226, 60, DLG_BORDER},
        {IDOK, DlgKind::DefButton, "OK", 10, 146, 50, 14, DLG_GROUP},
    }};

// Decides whether an address may become a link; anything else is shown as plain text.
bool webAddress(const VXString& url)
{
    return url.startsWith("https://") || url.startsWith("http://");
}

} // namespace

const DlgTemplate& AboutDialog::layout() { return kAboutTemplate; }

AboutDialog::AboutDialog() : KestDialog(kAboutTemplate, nullptr) {}

AboutDialog::~AboutDialog() = default;

VXString AboutDialog::informationText()
{
    const util::VXAppInfo& info = theAppConfig.getProductInfo();
    VXString title = theAppConfig.getProductString("PRODUCT_TITLE", info.name());
    const VXString version = info.versionString();
    // Kestcore and Kestlib are built with the product: they carry its version.
    // The version as --version shows it.
    const VXString shown = util::VXCommandLine::versionText(version.c_str()).c_str();
    VXString text = "<b>" + htmlEscape(title) + "</b><br>Version " + htmlEscape(shown) + "<br>Libraries: Kestcore " +
                    htmlEscape(version) + ", Kestlib " + htmlEscape(version) + ", Qt " + htmlEscape(qVersion()) +
                    "<br>";
    // The support address falls back to the company's address. An address of fewer than two
    // characters counts as none and leaves the line out.
    const VXString url = theAppConfig.getProductString("PRODUCT_SUPPORT_URL",
                                                        theAppConfig.getProductString("PRODUCT_COMPANY_URL"));
    if (url.size() > 1) {
        VXString label = theAppConfig.getProductString("PRODUCT_SUPPORT_NAME", url);
        if (webAddress(url))
            text += "<a href=\"" + htmlEscape(url) + "\">" + htmlEscape(label) + "</a>";
        else
            text += htmlEscape(label);
    }
    return text;
}

BOOL AboutDialog::OnInitDialog()
{
    // Set before the base class runs, so the handler is already there when the base starts up the
    // dialog.
    if (DlgHost* h = host())
        h->setEraseHandler([this](XDC& dc, const CRect& client) { return OnEraseBkgnd(dc, client); });
    return KestDialog::OnInitDialog();
}

void AboutDialog::DoDataExchange(CDataExchange* dx)
{
    // Nothing here can be edited, so only the direction towards the controls has work to do.
    if (dx->m_bSaveAndValidate)
        return;
    // Emptied first: if the file is missing, isLoaded stays false and the background is painted
    // white.
    m_picture.clear();
    const VXString path = vexa::VXFilename::concatPaths(theAppConfig.getImageDir(), "about.jpg");
    if (vexa::VXFileInfo(path).isFile())
        m_picture.load(path, 0);
    m_text.SetPadding(GPadding(4, 4, 4, 4));
    m_text.SetBackgroundColor(VF_COLOR_NONE);
    m_text.SetWindowText(informationText());
}

bool AboutDialog::OnEraseBkgnd(XDC& dc, const CRect& client)
{
    if (m_picture.isLoaded())
        m_picture.draw(dc, client, 0, 255);
    else
        dc.FillRect(client, 0xFFFFFF);
    return true;
}
