// The device list, the selected-device panel, the device window's commands
// and the players' news through the update bridge.
#include "tests/ui/devices/DeviceTestRig.h"
#include "model/DMXDeviceTemplate.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/SelectColor.h"
#include "platform/vexaframe/VFColor.h"
#include "platform/vexamarkup/XmlFile.h"
#include "platform/vexamarkup/XmlNode.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "ui/UiUpdateBridge.h"
#include "ui/devices/ControlWnd.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/devices/PanTiltWnd.h"
#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

using namespace devrules;

namespace {
// The ids come out in the order getDeviceList hands the devices over, so one vector comparison
// checks order, duplicates and missing devices together.
std::vector<int> shownIds(DeviceListWnd& list)
{
    vexa::VXList<DMXDevice*> devices;
    list.getDeviceList(devices);
    std::vector<int> ids;
    for (auto it = devices.iterator(false); it.hasNext();)
        ids.push_back(it.next()->id());
    return ids;
}

// The children of an element: texts as they are, "device" elements as [id].
std::string outline(const xml::XmlNode& element)
{
    std::string s;
    for (const auto& child : element.children()) {
        // An element with another name gets a question mark, which makes the comparison with the
        // expected outline fail. Text children keep their line breaks and tabs, so the outline
        // also pins the indentation.
        if (const xml::XmlNode* n = child->asNode())
            s += (n->name == "device" ? "[" : "?[") + n->getAttrString("id") + "]";
        else
            s += child->toString();
    }
    return s;
}

// Both panels, reachable through theMgrBase for as long as this object lives. The tests add their
// devices first and then declare it: creating the list already shows the devices that are
// registered. Being declared after the rig, it is destroyed before it.
struct Panels {
    DeviceListWnd list;
    SelectedDeviceWnd selected;
    Panels()
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and does
        // not compile in a constructor.
        EXPECT_TRUE(list.create(nullptr, 0, 0));
        list.resize(800, 600);
        selected.setInitialSize(600, 450);
        EXPECT_TRUE(selected.create(nullptr, 0, 0, {}, false));
        // The manager gets plain pointers to the members of this object. The destructor body
        // clears them before the members are destroyed, so the manager is not left pointing at
        // windows that are gone.
        theMgrBase.m_deviceListWnd = &list;
        theMgrBase.m_selectedDeviceWnd = &selected;
    }
    ~Panels()
    {
        theMgrBase.m_deviceListWnd = nullptr;
        theMgrBase.m_selectedDeviceWnd = nullptr;
    }
};

// Answers every message box and records its text.
struct Boxes {
    std::vector<vexa::VXString> texts;
    // Yes by default, so a question is confirmed unless a test sets another answer first.
    int answer = IDYES;
    Boxes()
    {
        // The responder captures this and is installed globally. The destructor must replace it,
        // or the next message box would write into a destroyed object.
        setHtmlMessageBoxResponder([this](const vexa::VXString& html, unsigned) {
            texts.push_back(html);
            return answer;
        });
    }
    ~Boxes() { setHtmlMessageBoxResponder({}); }
};

// Plays the user in the dialogs. A test puts into edit what the user would change in the device;
// the result of edit is the result of the dialog, and without an edit function the dialog returns
// false.
struct EditDialogs : KestlibDialogs {
    std::function<bool(DMXDevice*)> edit;
    bool askYesNo(const vexa::VXString&) override { return true; }
    void showMessage(const vexa::VXString&) override {}
    vexa::VXString chooseFile(bool, const vexa::VXString&, const vexa::VXString&) override { return {}; }
    bool editDevice(DMXDevice* d) override { return edit && edit(d); }
};

// Counts the paints each watched widget receives.
struct PaintCounter : QObject {
    // Reading a count with the index operator creates a zero for a widget that was never painted,
    // so the tests can compare with 0 without looking the widget up first.
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints[o];
        // False lets the event go on to the widget, which is therefore painted as usual while it
        // is counted.
        return false;
    }
};
}

TEST(DeviceListWnd, OrderFromTheShowFileAndTheDevicelistElement)
{
    DeviceRig rig;
    for (int id : {3, 5, 7}) {
        // Ids with gaps, so that an id cannot be confused with a position in the list.
        rig.nextId = id;
        rig.add("Par", {Dimmer});
    }
    Panels p;
    EXPECT_EQ(shownIds(p.list), (std::vector<int>{3, 5, 7}));   // registry order
    xml::XmlFile doc;
    xml::XmlNode* element = modeltest::parse(
        doc, "<devicelist><device id=\"7\"/><device id=\"3\"/><device id=\"99\"/><device id=\"0\"/><device/></devicelist>");
    ASSERT_NE(element, nullptr);
    p.list.loadConfig(element);
    p.list.onRefresh();
    // The element names 7 and 3, so they lead in that order; 5 is registered but not named and
    // follows them.
    EXPECT_EQ(shownIds(p.list), (std::vector<int>{7, 3, 5}));
    // The id without a device (99), the zero and the missing attribute leave no entry behind.
    EXPECT_EQ(p.list.deviceIDList(), (std::vector<int>{7, 3}));
    // A device named twice is shown once.
    p.list.clearDeviceIDList();
    for (int id : {5, 5})
        p.list.addDeviceID(id);
    p.list.onRefresh();
    runDeferredDeletes();
    // 5 leads, and the two devices not named follow in registry order.
    EXPECT_EQ(shownIds(p.list), (std::vector<int>{5, 3, 7}));
    xml::XmlNode out("devicelist");
    p.list.saveConfig(&out);
    // What is saved is the order shown and not just the ids that were added: 3 and 7 are written
    // although only 5 was put into the list. A line break and a tab precede each element, and one
    // line break closes the last line.
    EXPECT_EQ(outline(out), "\n\t[5]\n\t[3]\n\t[7]\n");
    // The title comes first, the windows of the list with flags 0x3.
    DeviceWnd* w = p.list.findDeviceWnd(DMXDevice::find(3));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags(), 0x3u);
    EXPECT_EQ(w->getSize(), CSize(44, 78));
    xml::XmlNode empty("devicelist");
    DMXDevice::removeAll();
    p.list.onRefresh();
    p.list.saveConfig(&empty);
    // Without devices nothing at all is written, not even the line breaks seen above.
    EXPECT_EQ(empty.childCount(), 0);
}

TEST(DeviceListWnd, SelectionOverEnabledWindows)
{
    DeviceRig rig;
    DMXDevice* a = rig.add("A", {Dimmer});
    DMXDevice* b = rig.add("B", {Dimmer});
    DMXDevice* c = rig.add("C", {Dimmer});
    Panels p;
    auto sel = [&](DMXDevice* d) { return p.list.findDeviceWnd(d)->selected(); };
    struct Step { DMXDevice* device; int action; bool result, a, b, c; };
    // Each row starts from the state the row before left. By the expected flags, action 1 selects
    // the device alone (the last row clears c), 2 adds it to the selection, 3 takes it out, and 4
    // switches a, selected at that point, off.
    for (const Step& s : std::vector<Step>{{a, 1, true, true, false, false},
                                           {b, 2, true, true, true, false},
                                           {a, 4, true, false, true, false},
                                           {b, 3, true, false, false, false},
                                           {c, 1, true, false, false, true},
                                           {a, 1, true, true, false, false}}) {
        EXPECT_EQ(p.list.selectDevice(s.device, s.action), s.result);
        EXPECT_EQ((std::vector<bool>{sel(a), sel(b), sel(c)}), (std::vector<bool>{s.a, s.b, s.c}));
    }
    // A disabled window is neither matched nor changed; the others still are.
    p.list.enableDevice(b, 3);
    p.list.selectDevice(b, 2);
    // a is still selected from the last row. Action 1 on the disabled b matches no window, hence
    // false, yet it clears a as it does for any device other than the target.
    EXPECT_FALSE(p.list.selectDevice(b, 1));
    EXPECT_FALSE(sel(a));
    EXPECT_FALSE(sel(b));
    vexa::VXList<DMXDevice*> enabled;
    p.list.getEnabledDevices(enabled);
    // a and c; b is left out while disabled.
    EXPECT_EQ(int(enabled.size()), 2);
    p.list.enableDevice(b, 4);
    EXPECT_TRUE(p.list.findDeviceWnd(b)->enabled());
}

TEST(SelectedDeviceWnd, ShownBySelectionHiddenOnDeselection)
{
    DeviceRig rig;
    DMXDevice* a = rig.add("A", {Dimmer, Red});
    DMXDevice* b = rig.add("B", {Pan, Tilt});
    Panels p;
    ASSERT_FALSE(p.selected.isVisible());
    // A click in the list selects; the panel opens with the full window.
    p.list.findDeviceWnd(a)->OnLButtonDown(MK_LBUTTON, CPoint(5, 5));
    EXPECT_TRUE(p.selected.isVisible());
    ASSERT_NE(p.selected.findDeviceWnd(a), nullptr);
    EXPECT_EQ(p.selected.findDeviceWnd(a)->flags(), 0xFu);
    // The device's name followed by the name of its universe.
    EXPECT_EQ(p.selected.caption(), "A on Stage");
    // Another device while it is open: it still closes on deselection.
    theMgrBase.deviceSelect(b, 1);
    // The window of a was replaced when b was selected; pending deletions are run before the panel
    // is searched for it.
    runDeferredDeletes();
    EXPECT_EQ(p.selected.findDeviceWnd(a), nullptr);
    ASSERT_NE(p.selected.findDeviceWnd(b), nullptr);
    p.list.findDeviceWnd(b)->OnLButtonDown(MK_LBUTTON, CPoint(5, 5));   // selected: a click deselects
    EXPECT_FALSE(p.selected.isVisible());
    EXPECT_EQ(p.selected.currentDevice(), nullptr);
    p.selected.show();   // the glue's show after a deselection: stays closed
    EXPECT_FALSE(p.selected.isVisible());
    // A panel the user had open stays open.
    p.selected.DisplayWnd::show();
    // The qualified call above goes past the panel's own show and opens it with no device in it.
    // Selecting and then deselecting must leave it open, while a panel that a selection had opened
    // was closed above.
    theMgrBase.deviceSelect(a, 1);
    theMgrBase.deviceSelect(a, 3);
    EXPECT_TRUE(p.selected.isVisible());
    // A disabled window leaves the panel as it was.
    theMgrBase.deviceSelect(a, 1);
    p.list.enableDevice(a, 3);
    theMgrBase.deviceSelect(a, 1);
    EXPECT_EQ(p.selected.currentDevice(), a);
}

TEST(DeviceWnd, EditsRebuildBothPanelsAndRemovalsWaitForTheEventLoop)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("Par", {Dimmer, Red});
    Panels p;
    EditDialogs dialogs;
    theMgrBase.m_dialogs = &dialogs;
    theMgrBase.deviceSelect(d, 1);
    // One slider for Dimmer and one for Red; the count is the measure for the rebuild further
    // down.
    ASSERT_EQ(p.selected.findDeviceWnd(d)->sliders().size(), 2u);
    // Same channel count: a new name in both panels.
    dialogs.edit = [](DMXDevice* dev) { dev->name("Front"); return true; };
    p.list.findDeviceWnd(d)->OnDeviceEdit();
    EXPECT_EQ(p.list.findDeviceWnd(d)->nameWnd()->text(), "Front");
    EXPECT_EQ(p.selected.findDeviceWnd(d)->nameWnd()->text(), "Front");
    // Fewer channels, edited from the selected panel's own window: both
    // windows are rebuilt, and the old one goes only after its handler.
    dialogs.edit = [](DMXDevice* dev) {
        // Cutting to one channel drops Red and keeps Dimmer, so the rebuilt window must have one
        // slider instead of two.
        dev->setChannelCount(1);
        dev->notifyChannelsChanged();
        return true;
    };
    DeviceWnd* old = p.selected.findDeviceWnd(d);
    // A QPointer turns null when its widget is destroyed, so it can be asked before and after the
    // deletion. The plain pointer must not be used once the deferred deletes have run.
    QPointer<DeviceWnd> watch(old);
    old->OnDeviceEdit();
    // OnDeviceEdit runs as a member of the very window it replaces. Deleting that window at once
    // would leave the handler running on a destroyed object, so it must still exist here.
    EXPECT_TRUE(watch);
    runDeferredDeletes();
    EXPECT_FALSE(watch);
    ASSERT_NE(p.selected.findDeviceWnd(d), nullptr);
    EXPECT_EQ(p.selected.findDeviceWnd(d)->sliders().size(), 1u);
    EXPECT_FALSE(grabImage(p.selected).isNull());
    // Remove through the context menu, with the name escaped in the question.
    d->name("<i>&");
    Boxes boxes;
    // The chooser answers in place of the user: it sees the menu as built, checks which entries
    // are enabled and returns the id of the one picked. The device has only a dimmer by now, so a
    // filter colour is offered and an RGB colour is not.
    VNPopupMenu::setChooser([](const VNPopupMenu& m) {
        EXPECT_TRUE(m.isEnabled(DeviceWnd::IdFilterColor));
        EXPECT_FALSE(m.isEnabled(DeviceWnd::IdRGBColor));
        return unsigned(DeviceWnd::IdRemove);
    });
    QPointer<DeviceWnd> listWnd(p.list.findDeviceWnd(d));
    listWnd->OnRButtonDown(0, CPoint(3, 3));
    VNPopupMenu::setChooser({});
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The text of the box is HTML. The angle brackets and the ampersand of the name must arrive as
    // entities, or the name would be read as a tag and not shown.
    EXPECT_EQ(boxes.texts[0], "Remove device <b>&lt;i&gt;&amp;</b> (universe <b>Stage</b>, channel 1)?");
    // The device is looked up by its id, 1, from here on; d is not used after the removal.
    EXPECT_EQ(DMXDevice::find(1), nullptr);
    EXPECT_EQ(p.list.findDeviceWnd(1), nullptr);
    EXPECT_EQ(p.selected.currentDevice(), nullptr);
    runDeferredDeletes();
    EXPECT_FALSE(listWnd);
}

TEST(DeviceWnd, SaveAsTemplateStaysInTheFolderAndReportsFailure)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("../Spot", {Pan, Tilt});
    DeviceWnd w(d, 0x3, nullptr);
    ASSERT_TRUE(w.create(nullptr, 0, 0));
    Boxes boxes;
    const std::filesystem::path folder(theAppConfig.getUserTemplateDir().c_str());
    w.OnDeviceSaveAsTemplate();
    w.OnDeviceSaveAsTemplate();
    // The two dots and the slash each become an underscore, so the file stays in the template
    // folder. The second save of the same name gets a number instead of replacing the first file.
    EXPECT_TRUE(std::filesystem::exists(folder / "___Spot.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder / "___Spot-1.xml"));
    // One question for each save; success is not reported.
    EXPECT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[0], "Save device <b>../Spot</b> as a device template?");
    const int templates = int(DMXDeviceTemplate::m_templateList.size());
    // The folder cannot be made: the user hears of it, nothing is registered.
    std::filesystem::remove_all(folder);
    { std::ofstream(folder.string()) << "x"; }
    // A plain file now stands where the folder would have to be, so no folder can be made. This
    // save adds two texts: the question at index 2 and the failure at index 3.
    w.OnDeviceSaveAsTemplate();
    ASSERT_EQ(boxes.texts.size(), 4u);
    EXPECT_EQ(boxes.texts[3], "The device template <b>../Spot</b> could not be saved.");
    EXPECT_EQ(int(DMXDeviceTemplate::m_templateList.size()), templates);
    // Cancelled by the template dialog: nothing written.
    std::filesystem::remove(folder);
    // With the plain file gone the folder can be made again, so the check below tests the
    // cancelled dialog and not the blocked folder.
    DeviceWnd::setTemplateEditor([](DMXDeviceTemplate*, QWidget*) { return false; });
    w.OnDeviceSaveAsTemplate();
    DeviceWnd::setTemplateEditor({});
    EXPECT_FALSE(std::filesystem::exists(folder / "___Spot.xml"));
    // The template list is static, so the templates saved here would otherwise still be there for
    // later tests.
    DMXDeviceTemplate::unloadAll();
}

// In select mode a chosen device is marked round its name as well: the
// mark must leave every stroke of a three-line name as it was.
TEST(DeviceWnd, AChosenDeviceShowsItsWholeName)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("Generic Moving Head 8ch", {Pan, Tilt, Dimmer, Shutter, ColorMode, Mode, Mode, Mode});
    DeviceWnd w(d, 0x3, nullptr);
    ASSERT_TRUE(w.create(nullptr, 0, 0));
    ASSERT_NE(w.nameWnd(), nullptr);
    const QImage plain = grabImage(*w.nameWnd());
    w.choosing(true);
    w.enabled(true);
    ASSERT_TRUE(w.chosenMark());
    const QImage chosen = grabImage(*w.nameWnd());
    // The loop reads both images at the same coordinates within the bounds of the first, so their
    // sizes must agree.
    ASSERT_EQ(plain.size(), chosen.size());
    // Bright strokes on the grey ground; the last third of the rows holds
    // some, so the name fills three lines.
    int strokes = 0, lowStrokes = 0, lost = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            // Only pixels clearly brighter than the ground count as strokes; the soft edges of the
            // letters are left out.
            if (qGray(plain.pixel(x, y)) < 170) continue;
            ++strokes;
            lowStrokes += y >= plain.height() * 2 / 3;
            // The limit is lower than the 170 above to allow for slight changes in shade: a stroke
            // of 200 that becomes 160 still counts as kept, one that becomes 140 is lost.
            lost += qGray(chosen.pixel(x, y)) < 150;
        }
    // Without strokes the loop would find none lost and prove nothing. The corner pixel checked
    // last does the same for the mark: an unmarked name would keep its strokes too.
    EXPECT_GT(strokes, 0);
    EXPECT_GT(lowStrokes, 0) << "the name does not reach its third line";
    EXPECT_EQ(lost, 0) << "of " << strokes << " stroke pixels, covered by the mark";
    EXPECT_EQ(QColor(chosen.pixel(0, 0)), colorToQt(kSelectionColor)) << "the chosen name is not marked";
}

TEST(DeviceWnd, ColourCommands)
{
    DeviceRig rig;
    DMXDevice* led = rig.add("LED", {Red, Green, Blue});
    DMXDevice* par = rig.add("Par", {Dimmer});
    // Starts with a colour other than the one picked below, so the change can be seen.
    par->color(0x00FFFFFF);
    DeviceWnd lw(led, 0x3, nullptr), pw(par, 0x3, nullptr);
    ASSERT_TRUE(lw.create(nullptr, 0, 0) && pw.create(nullptr, 0, 0));
    // The chooser writes its colour through the reference, and true means the choice was
    // confirmed. It is global and has to be cleared at the end of the test.
    setSelectColorChooser([](COLORREF& c) {
        c = RGB(255, 128, 0);
        return true;
    });
    lw.OnDeviceRGBColor();
    EXPECT_EQ(led->getChannelValue(0), 255);
    EXPECT_EQ(led->getChannelValue(1), 128);
    EXPECT_EQ(led->getChannelValue(2), 0);
    EXPECT_EQ(led->color(), DMX_NO_COLOR);   // the device's own colour stays
    pw.OnDeviceFilterColor();
    EXPECT_EQ(par->color(), RGB(255, 128, 0));
    setSelectColorChooser({});
}

TEST(DeviceUpdates, PlayersNewsRepaintsOnlyTheChangedControls)
{
    DeviceRig rig;
    std::vector<DMXDevice*> devices;
    for (int i = 0; i < 3; ++i)
        devices.push_back(rig.add("Par", {Dimmer, Red, Green, Blue}));
    Panels p;
    p.list.show();
    theMgrBase.deviceSelect(devices[1], 1);
    // A window that is not yet exposed receives no paint events, and the counts below would stay
    // at zero.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.list));
    // The observer and the pump both work on this queue, so it is declared first and destroyed
    // last.
    VNUpdateQueue queue;
    UiEngineObserver observer(queue);
    VNUpdatePump pump(queue, [&](const VNUpdateBatch& b) { applyDeviceUpdates(b, &p.list, &p.selected); });
    // Paints left over from showing and selecting are dealt with before the filters go in, or they
    // would be counted as well.
    QCoreApplication::processEvents();
    PaintCounter counter;
    std::vector<QObject*> images;
    for (DMXDevice* d : devices) {
        images.push_back(p.list.findDeviceWnd(d)->imageWnd());
        images.back()->installEventFilter(&counter);
    }
    DeviceWnd* full = p.selected.findDeviceWnd(devices[1]);
    SliderWnd* dimmer = full->sliders().at(0);
    auto* picker = dynamic_cast<RGBColorWnd*>(full->controls().at(0));
    ASSERT_NE(picker, nullptr);
    dimmer->installEventFilter(&counter);
    picker->sliders()[0]->installEventFilter(&counter);
    picker->sliders()[1]->installEventFilter(&counter);
    // A player pass sets the channel and posts it, twice (coalesced).
    std::thread player([&] {
        // Channel 1 is Red. The worker touches the device and the queue but no widget; the widgets
        // are updated on this thread when the pump is drained.
        devices[1]->setChannelValue(1, vexa::VXValue(200), 255);
        EngineChannelChange c{devices[1], devices[1]->id(), 1, 200};
        observer.channelsChanged(&c, 1);
        observer.channelsChanged(&c, 1);
    });
    // Joined before the drain, so both posts are in the queue and the result does not depend on
    // timing.
    player.join();
    pump.drainNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints[images[0]], 0);
    // Once, although the change was posted twice.
    EXPECT_EQ(counter.paints[images[1]], 1);
    EXPECT_EQ(counter.paints[images[2]], 0);
    // In the selected panel only the picker's red slider repaints.
    EXPECT_EQ(counter.paints[picker->sliders()[0]], 1);
    EXPECT_EQ(counter.paints[picker->sliders()[1]], 0);
    EXPECT_EQ(counter.paints[dimmer], 0);
    // A device that went away in between is skipped.
    VNUpdateBatch stale;
    // An entry is a device id and a channel, and no device has the id 999. Nothing is checked
    // afterwards: the call just has to get through.
    stale.channels = {{999, 0}};
    applyDeviceUpdates(stale, &p.list, &p.selected);
}

TEST(DeviceUpdates, AWorkerHammersChannelsWhileTheListIsRebuilt)
{
    DeviceRig rig;
    std::vector<DMXDevice*> devices;
    for (int i = 0; i < 40; ++i)
        devices.push_back(rig.add("Par", {Dimmer, Red, Green, Blue}));
    Panels p;
    p.list.show();
    theMgrBase.deviceSelect(devices[0], 1);
    VNUpdateQueue queue;
    UiEngineObserver observer(queue);
    VNUpdatePump pump(queue, [&](const VNUpdateBatch& b) { applyDeviceUpdates(b, &p.list, &p.selected); });
    std::atomic<bool> done{false};
    // Only windows are rebuilt while this runs. The devices and the vector stay as they are, so
    // the worker may keep using their pointers. One pass reports 40 times 4, that is 160 changes.
    std::thread player([&] {
        std::vector<EngineChannelChange> pass;
        for (int round = 0; round < 300; ++round) {
            pass.clear();
            for (DMXDevice* d : devices)
                for (int ch = 0; ch < 4; ++ch) {
                    // The remainder keeps the value within 0 to 255 when the rounds go beyond
                    // that.
                    d->setChannelValue(ch, vexa::VXValue(round % 256), 255);
                    pass.push_back({d, d->id(), ch, round % 256});
                }
            observer.channelsChanged(pass.data(), pass.size());
        }
        done = true;
    });
    int rebuilds = 0;
    // At least five rebuilds even if the worker finishes first, and more for as long as it is
    // still posting.
    while (!done.load() || rebuilds < 5) {
        p.list.onRefresh();
        QCoreApplication::processEvents();
        // Windows replaced by the refresh are destroyed only after events were processed, so
        // updates also arrive while old and new windows exist side by side.
        runDeferredDeletes();
        ++rebuilds;
    }
    player.join();
    pump.drainNow();
    EXPECT_FALSE(grabImage(p.list).isNull());
    // The last round is 299, which gives 43.
    EXPECT_EQ(devices[39]->getChannelValue(3), 299 % 256);
}

TEST(DeviceUpdates, LampsOfABusyPassAreRedrawnInBoundedBatches)
{
    DeviceRig rig;
    std::vector<DMXDevice*> devices;
    for (int i = 0; i < 100; ++i)
        devices.push_back(rig.add("Par", {Dimmer}));
    Panels p;
    VNUpdateBatch batch;
    for (DMXDevice* d : devices)
        batch.channels.emplace_back(d->id(), 0);
    applyDeviceUpdates(batch, &p.list, nullptr);
    // The call draws one batch itself and leaves the rest waiting. No events are processed between
    // the calls, so nothing run by the event loop can shorten the queue in the meantime.
    EXPECT_EQ(p.list.pendingLamps(), 100 - DeviceListWnd::kLampsPerFlush);
    // The same lamps again before they were drawn: each waits once.
    applyDeviceUpdates(batch, &p.list, nullptr);
    // With 36 waiting, a batch is 64. Drawn oldest first, the first call leaves the lamps at 64 to
    // 99; the second queues 0 to 63 behind them, draws 64 to 99 and 0 to 27, and leaves 28 to 63.
    // That is why devices[40] is waiting when it is removed below.
    EXPECT_EQ(p.list.pendingLamps(), 100 - DeviceListWnd::kLampsPerFlush);
    // Windows that go while they wait are forgotten, not drawn.
    p.list.removeDevice(devices[40]);   // among the 36 still waiting
    EXPECT_EQ(p.list.pendingLamps(), 100 - DeviceListWnd::kLampsPerFlush - 1);
    p.list.onRefresh();
    EXPECT_EQ(p.list.pendingLamps(), 0u);
    applyDeviceUpdates(batch, &p.list, nullptr);
    // At most 36 lamps are left after the batch drawn by the call above, so a single further flush
    // empties the queue.
    p.list.flushLamps();
    EXPECT_EQ(p.list.pendingLamps(), 0u);
    runDeferredDeletes();
}

TEST(DeviceWnd, ConsolesShowOneSliderAndOfferOnlyTheirCommands)
{
    DeviceRig rig(Kestlib::KindStdConsole);
    DMXDevice* par = rig.add("Par", {Red, Dimmer, Dimmer});
    DMXDevice* led = rig.add("LED", {Red, Green, Blue});
    Panels p;
    DeviceWnd* w = p.list.findDeviceWnd(par);
    ASSERT_NE(w, nullptr);
    // In this program kind the windows of the list carry 0x7, where the other tests see 0x3; here
    // they come with a slider.
    EXPECT_EQ(w->flags(), 0x7u);
    ASSERT_EQ(w->sliders().size(), 1u);
    EXPECT_EQ(w->sliders()[0]->channel(), 1);   // the first dimmer
    ASSERT_EQ(p.list.findDeviceWnd(led)->sliders().size(), 1u);
    // Red, Green and Blue take the indices 0 to 2, and the virtual master follows at 3.
    EXPECT_EQ(p.list.findDeviceWnd(led)->sliders()[0]->channel(), 3);   // its virtual master
    // Labelled as what it is, not with base + 3, the next device's address.
    EXPECT_EQ(p.list.findDeviceWnd(led)->sliders()[0]->title(), "Dev. Master");
    EXPECT_EQ(p.list.findDeviceWnd(led)->sliders()[0]->bottomLine(), "virtual");
    EXPECT_EQ(w->sliders()[0]->title(), "Dimmer");
    // The index counts from 0 and the label from 1: index 1 of a device that starts at channel 1
    // is shown as 2.
    EXPECT_EQ(w->sliders()[0]->bottomLine(), "2");
    std::vector<unsigned> offered;
    // Returning 0 picks nothing, so the menu is only read and no command runs.
    VNPopupMenu::setChooser([&](const VNPopupMenu& m) {
        for (const VNMenuItem& item : m.items())
            offered.push_back(item.id);
        return 0u;
    });
    w->OnRButtonDown(0, CPoint(2, 2));
    VNPopupMenu::setChooser({});
    EXPECT_EQ(offered, (std::vector<unsigned>{DeviceWnd::IdEdit, DeviceWnd::IdFilterColor}));
    // Remove and save-as-template are refused silently; a click selects nothing.
    Boxes boxes;
    // The menu does not offer these two, so the handlers are called directly: they have to refuse
    // by themselves. Had the question been asked, Boxes would have answered yes and the device
    // would be gone.
    w->OnDeviceRemove();
    w->OnDeviceSaveAsTemplate();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_NE(DMXDevice::find(par->id()), nullptr);
    w->OnLButtonDown(MK_LBUTTON, CPoint(2, 2));
    EXPECT_FALSE(w->selected());
}

TEST(DeviceWnd, TheRGBConsolePicksAColourOnAClick)
{
    DeviceRig rig(Kestlib::KindRGBConsole);
    DMXDevice* led = rig.add("LED", {Red, Green, Blue});
    Panels p;
    setSelectColorChooser([](COLORREF& c) {
        c = RGB(10, 20, 30);
        return true;
    });
    // The click runs the chooser before it returns, so the chooser is installed beforehand and can
    // be cleared right after.
    p.list.findDeviceWnd(led)->OnLButtonDown(MK_LBUTTON, CPoint(2, 2));
    setSelectColorChooser({});
    EXPECT_EQ(led->getChannelValue(0), 10);
    EXPECT_EQ(led->getChannelValue(1), 20);
    EXPECT_EQ(led->getChannelValue(2), 30);
}
