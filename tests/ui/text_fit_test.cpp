// Every fixed text of the dialogs and of the painted tiles fits its
// rectangle with the fonts the build uses (the Part's rectangles are pixels
// at 96 DPI, or dialog units of the 8-point dialog font).
#include "interfaces/DMXController.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include "platform/vexaframe/XDC.h"
#include "tests/ui/QtTestEnv.h"
#include "ui/devices/DeviceRules.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/EditChannelDialog.h"
#include "ui/dialogs/EditControllerDialog.h"
#include "ui/dialogs/EditDeviceDialog.h"
#include "ui/dialogs/EditGroupDialog.h"
#include "ui/dialogs/EditSceneDialog.h"
#include "ui/dialogs/EditTemplateDialog.h"
#include "ui/dialogs/EditUniverseDialog.h"
#include "ui/dialogs/InsertDevicesDialog.h"
#include "ui/dialogs/MultiSelectDialog.h"
#include "ui/dialogs/OrderDialogs.h"
#include <gtest/gtest.h>

TEST(TextFit, EveryDialogTemplateShowsItsTextsWhole)
{
    qtTestApp();
    MultiSelectDialog multi("Select", "Please select");
    const struct {
        const char* name;
        const DlgTemplate& layout;
    } dialogs[] = {
        {"about", AboutDialog::layout()},
        {"channel", EditChannelDialog::layout()},
        {"range", EditRangeDialog::layout()},
        {"controller", EditControllerDialog::layout()},
        {"device", EditDeviceDialog::layout()},
        {"group", EditGroupDialog::layout()},
        {"scene", EditSceneDialog::dialogResource()},
        {"template", EditTemplateDialog::layout()},
        {"universe", EditUniverseDialog::layout()},
        {"insert", InsertDevicesDialog::layout()},
        {"order", OrderDialogBase::layout()},
        {"multi-selection", multi.dialogTemplate()},
    };
    for (const auto& d : dialogs)
        EXPECT_EQ(QtDlgHost::textsThatDoNotFit(d.layout), "") << d.name << " dialog";
}

TEST(TextFit, TheTilesAndButtonsShowTheirTextsWhole)
{
    // The fixed texts as the tiles and buttons draw them: font, format and the
    // rectangle inside their frames.
    qtTestApp();
    const GFont tile("Arial", 8.0, GFont::Italic, 0xFFFFFF);
    const GFont controller("Arial", 8.0, GFont::Regular, 0);
    const GFont button("Arial", 8.0, GFont::Regular, 0xFFFFFF);
    const GFont ready("Arial", 8.0, GFont::Bold, 0xFFFFFF);
    const GFont small("Arial", 6.0, GFont::Regular, 0xFFFFFF);
    const GFont faderTitle("Arial", 6.0, 2, 0xFFFF);
    CRect universeInner(0, 0, 96, 24);
    universeInner.DeflateRect(3, 3);   // a 2-pixel frame and one more
    CRect controllerInner(0, 0, 200, 40);
    controllerInner.DeflateRect(1, 1);
    CRect beatText(24, 0, 96, 24);     // right of the flash square
    const unsigned tileFormat = DT_CENTER | DT_EXTERNALLEADING;   // 517 without the centring it cannot get
    const struct {
        const char* what;
        vexa::VXString text;
        const GFont& font;
        unsigned flags;
        CRect rect;
    } texts[] = {
        {"universe tile", "DMX Universe\non DMX Server #1", tile, tileFormat, universeInner},
        {"universe tile, a name with descenders", "Stage\non DMX Server #1", tile, tileFormat, universeInner},
        {"universe tile without a controller", "DMX Universe\nNo controller", tile, tileFormat, universeInner},
        {"controller tile", "DMX Server #1\n(" + DMXController::typeAsString(DMXController::TypeEnttecUSBPro) + ")",
         controller, 0x815, controllerInner},
        {"trigger button", "No Trigger", button, 0x835, CRect(0, 0, 96, 24)},
        {"trigger button, ready", "Ready", ready, 0x835, CRect(0, 0, 96, 24)},
        {"beat button", "300 bpm", button, 5 | DT_SINGLELINE, beatText},
        {"console trigger button", "No Trigger", small, 0x835, CRect(0, 0, 80, 32)},
        {"console beat button", "300 bpm", small, 5 | DT_SINGLELINE, CRect(24, 0, 80, 32)},
        {"a device's own master over its fader", devrules::kVirtualMasterTitle, faderTitle, 0x821,
         CRect(0, 0, devrules::kControlWidth, 10)},
    };
    for (const auto& t : texts)
        EXPECT_TRUE(XDC::textFits(t.text, t.font, t.flags, t.rect)) << t.what << ": \"" << t.text << "\"";
}

TEST(TextFit, ACutTextIsReported)
{
    // The measure is no formality: what does not fit says so.
    qtTestApp();
    const GFont font("Arial", 8.0);
    EXPECT_FALSE(XDC::textFits("Main Sequence Loop Count", font, DT_SINGLELINE, CRect(0, 0, 60, 20)));
    EXPECT_FALSE(XDC::textFits("one\ntwo\nthree", font, DT_CENTER, CRect(0, 0, 90, 18)));
    EXPECT_TRUE(XDC::textFits("one\ntwo", font, DT_CENTER, CRect(0, 0, 90, 40)));
}
