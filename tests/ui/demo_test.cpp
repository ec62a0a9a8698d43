// A small demonstration panel built only from the window layer: it paints,
// lays its tiles out, opens its context menu and from it a dialog, and takes
// the engine's updates from a worker thread through the update queue.
#include "platform/vexaframe/VFDialogHosts.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "ui/UiUpdateBridge.h"
#include "ui/show/DisplayWnd.h"
#include "ui/show/TextWnd.h"
#include "tests/ui/QtTestEnv.h"
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A right click, a menu command, a modal dialog and a worker thread all end up changing one panel
// of numbered tiles. The menu leads to onCommand, which either refreshes at once or runs the
// rename dialog and refreshes with the new name. A refresh throws the child windows away and
// builds new ones, so tile and title pointers do not outlive it and tiles are looked up by id each
// time. The worker touches no window: it posts through the observer into the queue, and the pump's
// callback updates the tiles.
constexpr unsigned kMenu = 901, kRename = 40016, kRefresh = 40017;

const DlgTemplate kRenameDialog{
    880, "Edit Group", 225, 73,
    {
        {-1, DlgKind::Label, "Name:", 7, 10, 22, 8},
        {1011, DlgKind::Edit, "", 51, 7, 167, 14},
        {IDOK, DlgKind::DefButton, "OK", 58, 52, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 118, 52, 50, 14},
    }};

struct RenameDialog : CDialog {
    vexa::VXString name;
    RenameDialog(const vexa::VXString& n, QWidget* parent) : CDialog(kRenameDialog, parent), name(n)
    {
        // Each edit reads the text into name and writes it back. Both passes go through
        // DoDataExchange, so the OK button follows the text as it is typed.
        onNotify(1011, DlgEvent::Changed, [this] { UpdateData(true); UpdateData(false); });
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1011, name);
        // An empty name cannot be confirmed with OK. This must follow DDX_Text, which may just
        // have changed name.
        EnableControl(IDOK, !name.empty());
    }
};

struct DeviceTile : ChildWnd {
    int deviceId;
    // Counts the updates that reached this tile object; a refresh makes new tiles, so it starts
    // again at 0.
    int updates = 0;
    explicit DeviceTile(int id) : deviceId(id) { setInitialSize(96, 24); }
    void onDraw(XDC& dc) override
    {
        CRect r(0, 0, width(), height());
        dc.FillRect(r, updates ? 0x00C800 : 0x646464);
        dc.FrameRect(r, 0xC8C8C8);
        dc.drawText(vexa::VXString::valueOf(deviceId), r, 0x835, nullptr, 0xFFFFFF, 4.0, nullptr);
    }
};

struct DemoPanel : DisplayWnd {
    TextWnd* title = nullptr;
    vexa::VXString name = "Devices";
    DemoPanel() : DisplayWnd("Devices", "")
    {
        setInitialSize(320, 80);
        setFlag(SB_VERT);
    }
    int onCreate() override { onRefresh(); return 0; }
    void onRefresh() override
    {
        clear();
        title = new TextWnd(name, GFont("Arial", 7.0, 2, 0xDCDCDC), this);
        makeChildWnd(title);
        newlineChildWndPlacement();
        for (int id = 1; id <= 8; ++id)
            makeChildWnd(new DeviceTile(id));
        updateScrollBars();
    }
    // Returns null for an id without a tile; the cast also skips the title, which is a child too.
    DeviceTile* findTile(int id)
    {
        for (int i = 0; i < childCount(); ++i)
            if (auto* t = dynamic_cast<DeviceTile*>(childAt(i)); t && t->deviceId == id)
                return t;
        return nullptr;
    }
    void OnRButtonDown(unsigned, CPoint p) override
    {
        VNPopupMenu menu(kMenu);
        // The click arrives in panel coordinates, while the menu is tracked at a global position.
        QPoint g = mapToGlobal(QPoint(p.x, p.y));
        menu.track(this, CPoint(g.x(), g.y()));
    }
    bool onCommand(unsigned id) override
    {
        if (id == kRename) {
            RenameDialog dlg(name, this);
            if (dlg.DoModal() == IDOK) {
                // The dialog edits its own name, so the panel keeps the old one unless OK ended
                // the dialog.
                name = dlg.name;
                onRefresh();
            }
            return true;
        }
        if (id == kRefresh) {
            onRefresh();
            return true;
        }
        return false;
    }
};

} // namespace

TEST(DemoWindow, PaintsLaysOutOpensMenuAndDialogAndTakesWorkerUpdates)
{
    qtTestApp();
    VNPopupMenu::registerMenu(kMenu, {{kRename, "&Edit"}, {0, nullptr, MF_SEPARATOR}, {kRefresh, "&Refresh"}});
    DemoPanel panel;
    ASSERT_TRUE(panel.create(nullptr, 0, 0, "Devices"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    // Layout: the title, a paragraph break, then rows of tiles.
    ASSERT_EQ(panel.childCount(), 9);
    EXPECT_EQ(panel.title->pos(), QPoint(4, 4));
    DeviceTile* first = panel.findTile(1);
    EXPECT_EQ(first->pos(), QPoint(4, 4 + panel.title->height()));
    // The second tile starts at 4 + 96 + 2 = 102: left margin, tile width, gap.
    EXPECT_EQ(panel.findTile(2)->pos(), QPoint(102, first->y()));
    EXPECT_GT(panel.findTile(8)->y(), first->y());   // wrapped
    EXPECT_GT(panel.getScrollMax(SB_VERT), 0);       // more rows than the panel shows

    // Painting: panel background, tile fill and frame.
    QImage img = grabImage(panel);
    EXPECT_EQ(pixelAt(img, 1, 1), 0x5A5A5Au);
    EXPECT_EQ(pixelAt(img, first->x() + 2, first->y() + 2), 0x646464u);
    EXPECT_EQ(pixelAt(img, first->x(), first->y()), 0xC8C8C8u);

    // Right click -> menu -> "Edit" -> dialog; the dialog is driven in memory.
    VNPopupMenu::setChooser([](const VNPopupMenu& m) { return m.isEnabled(kRename) ? kRename : 0u; });
    CDialog::setModalDriver([](CDialog&, MemoryDlgHost& host) {
        host.type(1011, "Moving heads");
        host.pressEnter();
    });
    QTest::mouseClick(panel.windowHandle(), Qt::RightButton, {}, QPoint(300, 100));
    VNPopupMenu::setChooser({});
    CDialog::setModalDriver({});
    runDeferredDeletes();
    EXPECT_EQ(panel.name, "Moving heads");
    EXPECT_EQ(panel.title->text(), "Moving heads");
    ASSERT_EQ(panel.childCount(), 9);

    // Worker: the engine's observer posts channel changes while the UI
    // thread keeps rebuilding the panel.
    VNUpdateQueue queue;
    UiEngineObserver observer(queue);
    int beats = 0;
    VNUpdatePump pump(queue, [&](const VNUpdateBatch& batch) {
        // Device 99 has no tile, so its changes are dropped here. The counters are plain ints,
        // which relies on this callback running on the thread that also reads them in the wait
        // below.
        for (auto [device, channel] : batch.channels)
            if (DeviceTile* t = panel.findTile(device)) {
                ++t->updates;
                t->update();
            }
        beats += int(batch.beats);
    });
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    // Keep fatal assertions out of the stretch up to join: they return from the test, and
    // destroying a joinable thread terminates the program.
    std::thread player([&] {
        EngineChannelChange changes[3] = {{nullptr, 3, 0, 10}, {nullptr, 5, 1, 20}, {nullptr, 99, 0, 30}};
        // Until the UI has seen enough; bounded in count as well.
        while (!stop && passes < 5000000) {
            observer.channelsChanged(changes, 3);
            if (passes % 100 == 0) {
                observer.beat(128);
                observer.sceneStateChanged({nullptr, 7, false, 2, nullptr});
            }
            ++passes;
            std::this_thread::yield();
        }
    });
    int rebuilt = 0;
    // Each poll rebuilds the panel once, up to 20 times. Updates counted before the last rebuild
    // went with their tiles, so tile 3 must be updated again after it for the wait to succeed.
    bool seen = QTest::qWaitFor([&] {
        if (rebuilt < 20) {
            VNBaseWnd::sendCommand(&panel, kRefresh);
            ++rebuilt;
        }
        runDeferredDeletes();
        DeviceTile* t3 = panel.findTile(3);
        return rebuilt >= 20 && t3 && t3->updates > 0 && beats > 0;
    }, 30000);
    stop = true;
    // Joining before the drain means nothing can be posted after it, and the worker is done with
    // the queue and observer before they go out of scope.
    player.join();
    pump.drainNow();
    EXPECT_TRUE(seen);
    EXPECT_EQ(panel.findTile(1)->updates, 0);   // never posted
    QImage after = grabImage(panel);
    DeviceTile* t3 = panel.findTile(3);
    EXPECT_EQ(pixelAt(after, t3->x() + 2, t3->y() + 2), 0x00C800u);
    runDeferredDeletes();
}
