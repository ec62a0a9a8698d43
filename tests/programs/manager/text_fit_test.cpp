// The manager's own fixed texts fit where it draws them: the Windows strip as
// the main window lays it out, and the settings dialog.
#include <QTest>
#include "../../manager/app/AppTestSupport.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include "platform/vexaframe/XDC.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "programs/manager/MainWnd.h"
#include "tests/ui/QtTestEnv.h"

namespace {
// Measures fixed captions against the rectangles they are given. One test opens a real main window
// on the fixture's placement store, repaints its strip and only then reads the cells; the other
// hands the settings dialog's layout to a checker, without creating a dialog here. The fixture
// brings up Qt before the application fixture.
class ManagerTexts : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
    }
    VNMemoryPlacementStore store;
};
}

TEST_F(ManagerTexts, TheWindowsStripShowsItsNamesWhole)
{
    MainWnd w(store);
    ASSERT_TRUE(w.createWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    WindowCtrlWnd* strip = w.windowCtrl();
    ASSERT_NE(strip, nullptr);
    strip->repaint();
    // Measuring against an empty cell would say nothing about the texts, so the test stops here.
    ASSERT_FALSE(strip->cell(WindowCtrlWnd::Effects).IsRectEmpty());
    const CRect client = strip->getClientRect();
    const GFont title("Arial", 7, GFont::Italic), cells("Arial", 8);
    CRect inner = client;
    inner.DeflateRect(4, 4);
    EXPECT_TRUE(XDC::textFits("Windows", title, DT_SINGLELINE, inner));
    // Indexed by cell number: the order has to follow the strip's cells, and CellCount must not
    // exceed three.
    const char* const names[] = {"Master", "Scenes", "Effects"};
    for (int i = 0; i < WindowCtrlWnd::CellCount; ++i) {
        const CRect cell = strip->cell(i);
        EXPECT_TRUE(XDC::textFits(names[i], cells, DT_SINGLELINE | DT_CENTER | DT_VCENTER, cell)) << names[i];
        EXPECT_GE(cell.top, client.top) << names[i];
        EXPECT_LE(cell.bottom, client.bottom) << names[i] << ": the cell lies inside the strip";
        EXPECT_LE(cell.right, client.right) << names[i];
    }
}

TEST_F(ManagerTexts, TheSettingsDialogShowsItsTextsWhole)
{
    EXPECT_EQ(QtDlgHost::textsThatDoNotFit(EditSettingsDialog::layout()), "");
}
