// The universe and controller lists over the real application object and
// controller manager, with interfaces that open or not as the test says.
#include "tests/manager/app/AppTestSupport.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "ui/show/ControllerListWnd.h"
#include "ui/show/TextWnd.h"
#include "ui/show/UniverseListWnd.h"
#include "tests/ui/QtTestEnv.h"
#include "tests/ui/show/ShowTestSupport.h"
#include <QFontMetrics>
#include <QTest>

namespace {
class RigPanels : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        theMgrBase.controllerManager().factory(factory);
        ASSERT_TRUE(loadControllerText(kThreeControllers));
        host.setInitialSize(640, 400);
        ASSERT_TRUE(host.create(nullptr, 0, 0, "Host"));
    }
    void TearDown() override
    {
        UniverseListWnd::setUniverseEditor({});
        AppFixture::TearDown();
        theMgrBase.controllerManager().shutdown();
        runDeferredDeletes();
    }
    DMXUniverse* addUniverse(const char* name, DMXController* c)
    {
        auto* u = new DMXUniverse();
        u->name(name);
        u->uuid(name);
        if (c) {
            u->controller(c);
            c->universe(u);
        }
        DMXUniverse::add(u);
        return u;
    }
    template <class T> static std::vector<T*> tiles(DisplayWnd& list)
    {
        std::vector<T*> v;
        for (int i = 0; i < list.childCount(); ++i)
            if (auto* t = dynamic_cast<T*>(list.childAt(i)); t && t->hasWindow())
                v.push_back(t);
        return v;
    }

    struct QtInit {
        QtInit() { qtTestApp(); }
    } qtInit;
    std::shared_ptr<StubFactory> factory = std::make_shared<StubFactory>();
    DisplayWnd host{"Host", ""};
};
}

TEST_F(RigPanels, UniverseFramesFollowTheirControllers)
{
    UniverseListWnd list(&host);
    list.setInitialSize(400, 200);
    ASSERT_TRUE(list.create(&host, 0, 0));
    // An empty rig still shows the heading.
    ASSERT_EQ(list.childCount(), 1);
    EXPECT_EQ(dynamic_cast<TextWnd*>(list.childAt(0))->text(), "Universes");

    DMXControllerManager& m = theMgrBase.controllerManager();
    StubController closed(factory->attached, 1);
    closed.name("Spare");
    DMXUniverse* a = addUniverse("Stage", m.getController(1));
    DMXUniverse* b = addUniverse("Floor", &closed);
    DMXUniverse* c = addUniverse("Spare", nullptr);
    list.onRefresh();
    auto t = tiles<UniverseWnd>(list);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]->getSize(), CSize(96, 24));
    const struct { UniverseWnd* tile; unsigned frame; bool wide; } cases[] = {
        {t[0], 0x00FF00, true}, {t[1], 0x0000FF, true}, {t[2], 0xC8C8C8, false}};
    for (const auto& k : cases) {
        QImage img = grabImage(*k.tile);
        EXPECT_EQ(pixelAt(img, 0, 0), k.frame);
        EXPECT_EQ(pixelAt(img, 95, 23), k.frame);
        EXPECT_EQ(pixelAt(img, 1, 1), k.wide ? k.frame : 0x646464u);
        EXPECT_EQ(pixelAt(img, 2, 2), 0x646464u);
    }
    // Binding an open controller and redrawing turns it green.
    b->controller(m.getController(1));
    EXPECT_EQ(pixelAt(grabImage(*t[1]), 0, 0), 0x00FF00u);
    b->controller(nullptr);
    (void)a;
    (void)c;
}

// A list one tile wide and two rows high: a universe whose output goes
// nowhere, past the rows in view, is scrolled into view, at a refresh and
// when an output is lost; one already in view keeps the list where it is.
TEST_F(RigPanels, AUniverseWithoutOutputIsScrolledIntoView)
{
    UniverseListWnd list(&host);
    list.setInitialSize(120, 60);
    ASSERT_TRUE(list.create(&host, 0, 0));
    DMXController* open = theMgrBase.controllerManager().getController(1);
    ASSERT_TRUE(open && open->isOpen());
    StubController lost(factory->attached, 1);
    std::vector<DMXUniverse*> rig;
    for (const char* name : {"One", "Two", "Three", "Four", "Five"}) rig.push_back(addUniverse(name, open));
    rig.push_back(addUniverse("Spare", nullptr));
    auto inView = [&](int index) {
        const auto t = tiles<UniverseWnd>(list);
        const CRect view = list.getClientRect();
        return t[size_t(index)]->y() >= view.top && t[size_t(index)]->y() + t[size_t(index)]->height() <= view.bottom;
    };
    list.onRefresh();
    ASSERT_EQ(tiles<UniverseWnd>(list).size(), 6u);
    EXPECT_TRUE(inView(5)) << "the unbound universe is out of view";
    EXPECT_FALSE(inView(0));

    // Back at the top, "Two" loses its output: it is in view, nothing moves.
    list.setScrollPos(SB_VERT, 0);
    rig[1]->controller(&lost);
    list.redrawTiles();
    EXPECT_TRUE(inView(0) && inView(1));
    // "Four" loses it while none out of the red or unbound is in view.
    rig[1]->controller(open);
    list.setScrollPos(SB_VERT, 0);
    rig[3]->controller(&lost);
    list.redrawTiles();
    EXPECT_TRUE(inView(3)) << "the universe that lost its output is out of view";
    for (DMXUniverse* u : rig) u->controller(nullptr);
}

TEST_F(RigPanels, CreatingAUniverseAsksNothingRemovingOneAsksFirst)
{
    UniverseListWnd list(&host);
    list.setInitialSize(400, 200);
    ASSERT_TRUE(list.create(&host, 0, 0));
    // Cancelled (and with no dialog at all): the rig is unchanged.
    list.OnUniverseCreate();
    UniverseListWnd::setUniverseEditor([](DMXUniverse*, QWidget*) { return false; });
    list.OnUniverseCreate();
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 0);
    EXPECT_EQ(list.childCount(), 1);

    DMXUniverse* edited = nullptr;
    UniverseListWnd::setUniverseEditor([&](DMXUniverse* u, QWidget* parent) {
        edited = u;
        EXPECT_EQ(parent, &list);
        return true;
    });
    list.OnUniverseCreate();
    ASSERT_EQ(DMXUniverse::getUniverseCount(), 1);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->name(), "DMX Universe");
    EXPECT_EQ(edited->uuid().size(), 36u);
    EXPECT_TRUE(theMgrBase.isChanged());
    auto t = tiles<UniverseWnd>(list);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->universe(), edited);

    // Its removal is asked (it may take devices with it); No keeps it.
    std::vector<vexa::VXString> asked;
    int answer = IDNO;
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
        asked.push_back(html);
        return answer;
    });
    t[0]->OnUniverseRemove();
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 1);
    EXPECT_TRUE(t[0]->hasWindow());
    answer = IDYES;
    t[0]->OnUniverseRemove();
    setHtmlMessageBoxResponder({});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Remove universe <b>DMX Universe</b>?");
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 0);
    EXPECT_FALSE(t[0]->hasWindow());
    EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(RigPanels, ControllersThatDidNotOpenAreListedAndCanBeRemoved)
{
    DMXControllerManager& m = theMgrBase.controllerManager();
    ASSERT_EQ(m.controllerCount(), 1);
    ASSERT_EQ(m.retainedCount(), 2);
    ControllerListWnd list(&host);
    list.setInitialSize(640, 200);
    ASSERT_TRUE(list.create(&host, 0, 0));
    auto t = tiles<ControllerWnd>(list);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]->getSize(), CSize(200, 40));
    EXPECT_EQ(t[0]->controller(), m.getController(1));
    EXPECT_EQ(t[1]->retained()->name(), "Back");
    QImage live = grabImage(*t[0]);
    EXPECT_EQ(pixelAt(live, 0, 0), 0x000000u);
    EXPECT_EQ(pixelAt(live, 1, 1), 0xC89600u);
    QImage kept = grabImage(*t[1]);
    EXPECT_EQ(pixelAt(kept, 0, 0), 0x0000FFu);
    EXPECT_EQ(pixelAt(kept, 1, 1), 0x0000FFu);
    EXPECT_EQ(pixelAt(kept, 2, 2), 0xC89600u);

    // Its interface is plugged in: discovery revives it and drops the kept
    // record before the list refreshes. The old tile draws nothing stale.
    factory->attached.insert("ttyUSB7");
    EXPECT_TRUE(m.discoverControllers(false));
    ASSERT_EQ(m.retainedCount(), 1);
    grabImage(*t[1]);
    EXPECT_EQ(t[1]->retained(), nullptr);
    list.onRefresh();
    runDeferredDeletes();
    t = tiles<ControllerWnd>(list);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1]->controller()->name(), "Back");
    ASSERT_TRUE(loadControllerText("<controllers><controller id=\"4\" type=\"1\"><device>ttyUSB9</device>"
                                   "<name>Spare</name></controller></controllers>"));
    list.onRefresh();
    t = tiles<ControllerWnd>(list);
    ASSERT_EQ(t.size(), 4u);
    ASSERT_NE(t[3]->retained(), nullptr);
    t[1] = t[3];

    // Removing the kept one: gone from the manager and from the file.
    t[1]->OnControllerRemove();
    EXPECT_FALSE(t[1]->hasWindow());
    EXPECT_EQ(m.retainedCount(), 1);
    const std::string file = readFile(theMgrBase.controllersFilePath());
    EXPECT_EQ(file.find("<name>Spare</name>"), std::string::npos);
    EXPECT_NE(file.find("<name>Back</name>"), std::string::npos);
    EXPECT_NE(file.find("<name>Relay</name>"), std::string::npos);
    EXPECT_NE(file.find("<name>Front</name>"), std::string::npos);
    QCoreApplication::processEvents();   // the deferred refresh
    runDeferredDeletes();
    EXPECT_EQ(tiles<ControllerWnd>(list).size(), 3u);

    // Removing the live one: unbound, closed, out of the list.
    DMXUniverse* u = addUniverse("Stage", m.getController(1));
    tiles<ControllerWnd>(list)[0]->OnControllerRemove();
    EXPECT_EQ(m.controllerCount(), 1);
    EXPECT_EQ(u->controller(), nullptr);
    QCoreApplication::processEvents();
    runDeferredDeletes();
    ASSERT_EQ(tiles<ControllerWnd>(list).size(), 2u);
    EXPECT_EQ(tiles<ControllerWnd>(list)[1]->retained()->name(), "Relay");
    EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(RigPanels, ATileShowsBothLinesOfItsUniverseWhole)
{
    // "on DMX Server #1" below the name: two lines of 8 points in the 18
    // pixels inside the tile's frame, neither of them cut, also under a name
    // whose descenders reach down towards the second line.
    StubController server(factory->attached, 1);
    server.name("DMX Server #1");
    for (const char* name : {"DMX Universe", "Stage"}) {
        SCOPED_TRACE(name);
        DMXUniverse* u = addUniverse(name, &server);
        {
        UniverseListWnd list(&host);
        list.setInitialSize(400, 200);
        ASSERT_TRUE(list.create(&host, 0, 0));
        auto t = tiles<UniverseWnd>(list);
        ASSERT_EQ(t.size(), 1u);
        const QImage img = grabImage(*t[0]);
        // Rows holding white text pixels, inside the frame (3 pixels each side).
        int first = -1, last = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) > 0xC0 && pixelAt(img, x, y) != 0x0000FFu) {
                    if (first < 0) first = y;
                    last = y;
                }
        ASSERT_GE(first, 0) << "no text drawn";
        EXPECT_GE(first, 3);
        EXPECT_LE(last, 24 - 3 - 1);
        // Both lines at their full height: a cut second line leaves less.
        const int lineInk = QFontMetrics(GFont("Arial", 8.0, GFont::Italic).toQFont()).tightBoundingRect("DMX").height();
        EXPECT_GE(last - first + 1, 2 * lineInk) << "rows " << first << " to " << last;
        }
        u->controller(nullptr);
        DMXUniverse::remove(u);
    }
}
