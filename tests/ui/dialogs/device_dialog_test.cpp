// The device, template and insert dialogs on the real theMgrBase with one
// universe and two devices. After every OK the rig must be consistent: no
// device filed twice, and the universe's use flags exactly the channels of
// its devices.
#include <cstdio>
#include <map>
#include <set>
#include "model/DMXDeviceTemplate.h"
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/DeviceRules.h"
#include "ui/dialogs/EditDeviceDialog.h"
#include "ui/dialogs/EditTemplateDialog.h"
#include "ui/dialogs/FileChooser.h"
#include "ui/dialogs/InsertDevicesDialog.h"

using vexa::VXString;

namespace {

// The rig that the numbers in these tests rest on: the par holds channels 1 to 4 and the spot 10
// to 12 of one universe, so 5 to 9 and everything from 13 up are free. Tests work on the live
// registries and call expectConsistent after a change, because a dialog can leave a device looking
// right while the universe's use flags are wrong.
class DeviceDialogs : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        stage = new DMXUniverse();
        stage->uuid("9d0c2f51-2a0e-4a57-9b35-5c1f3e2a7d10");
        stage->name("Stage");
        DMXUniverse::add(stage);
        par = addDevice(stage, 1, "Par", 1, {DMXChannel::Dimmer, DMXChannel::Red, DMXChannel::Green, DMXChannel::Blue});
        spot = addDevice(stage, 2, "Spot", 10, {DMXChannel::Pan, DMXChannel::Tilt, DMXChannel::Dimmer});
    }

    // Every device once in the registry with its own id; every universe's
    // used channels exactly those of the devices patched into it.
    void expectConsistent()
    {
        // Filled from the registry first, then used in the second walk to find devices that a
        // universe holds but the registry does not. A registered device without a universe is
        // allowed.
        std::map<DMXDevice*, int> filed;
        std::set<int> ids;
        for (auto it = DMXDevice::iterator(); it.hasNext();) {
            DMXDevice* d = it.next();
            EXPECT_EQ(++filed[d], 1) << d->name();
            EXPECT_TRUE(ids.insert(d->id()).second) << "id " << d->id();
        }
        for (auto u = DMXUniverse::iterator(); u.hasNext();) {
            DMXUniverse* uni = u.next();
            std::set<int> held;
            for (auto it = uni->devices(); it.hasNext();) {
                DMXDevice* d = it.next();
                EXPECT_EQ(d->universe(), uni);
                EXPECT_EQ(filed.count(d), 1u) << d->name() << " patched but not filed";
                // The channels a device really covers, from its base: the spot gives 10, 11 and
                // 12. A channel that is already in the set means two devices overlap.
                for (int c = 0; c < d->getChannelCount(true); ++c)
                    EXPECT_TRUE(held.insert(d->base() + c).second) << "channel " << d->base() + c << " twice";
            }
            // Compares in both directions, so it catches a flag left behind by a moved or shrunk
            // device as well as a held channel that was never flagged.
            for (int c = 1; c <= DMXUniverse::kChannels; ++c)
                EXPECT_EQ(uni->isUsed(c), held.count(c) == 1) << "channel " << c;
        }
    }

    // A new device "Fresh" (not in the registry) through the device dialog,
    // at channel 20; null when the dialog did not end with OK.
    DMXDevice* fileNewDevice(int channels)
    {
        auto* fresh = new DMXDevice();
        fresh->name("Fresh");
        fresh->setChannelCount(channels);
        // The dialog lives in its own block so that it is gone before the device it points to can
        // be deleted below.
        bool ok = false;
        {
            Shown<EditDeviceDialog> s(fresh);
            s.host.type(1006, "20");
            s.host.click(IDOK);
            ok = s.host.endResult() == IDOK;
        }
        // After OK the device belongs to the rig. On any other outcome it was never filed, so it
        // is deleted here.
        if (ok) return fresh;
        delete fresh;
        return nullptr;
    }

    // Borrowed pointers; the registries hold the objects. A test that removes one of them must not
    // use its pointer afterwards.
    DMXUniverse* stage = nullptr;
    DMXDevice* par = nullptr;
    DMXDevice* spot = nullptr;
    DialogUser user;
};

} // namespace

TEST_F(DeviceDialogs, ShowsTheDeviceAndSetsChannels)
{
    Shown<EditDeviceDialog> s(par);
    MemoryDlgHost& h = s.host;
    EXPECT_EQ(h.caption(), "Edit Device");
    EXPECT_EQ(h.getText(1512), "Par");
    EXPECT_EQ(h.getText(1006), "1");
    EXPECT_EQ(h.getText(1007), "4");
    EXPECT_EQ(h.comboItem(1005, 0), "Stage");
    EXPECT_EQ(h.comboSelection(1005), 0);
    EXPECT_EQ(column(h, 1013, 0), (std::vector<VXString>{"1", "2", "3", "4"}));
    EXPECT_EQ(column(h, 1013, 1)[0], "Dimmer");
    EXPECT_TRUE(h.isEnabled(IDOK));
    EXPECT_EQ(h.defaultButton(), IDOK);
    EXPECT_FALSE(h.isEnabled(1015));

    // The count no longer matches the four rows, so OK is blocked and the button that applies the
    // count becomes the default.
    h.type(1007, "6");
    EXPECT_EQ(h.defaultButton(), 1015);
    EXPECT_FALSE(h.isEnabled(IDOK));
    ASSERT_TRUE(h.pressEnter());   // Enter now sets the channels
    EXPECT_EQ(column(h, 1013, 0), (std::vector<VXString>{"1", "2", "3", "4", "5", "6"}));
    // Added rows get type 0, while the four existing channels keep theirs.
    EXPECT_EQ(h.listCell(1013, 5, 1), DMXChannel::typeAsString(0));
    EXPECT_EQ(h.defaultButton(), IDOK);
    EXPECT_TRUE(h.isEnabled(IDOK));

    // A count no universe can hold is refused, not allocated.
    h.type(1007, "100000");
    EXPECT_EQ(user.boxes.size(), 1u);
    // Back to the count the list already has, so OK is available again without applying anything.
    h.type(1007, "6");

    ASSERT_TRUE(h.click(IDOK));
    EXPECT_EQ(h.endResult(), IDOK);
    EXPECT_EQ(par->getChannelCount(true), 6);
    // Base 1 with six channels ends at channel 6, which was free before.
    EXPECT_TRUE(stage->isUsed(6));
    expectConsistent();
}

// A move has to ignore the device's own channels when it looks for conflicts, but must refuse the
// spot's channels and the end of the universe without changing anything.
TEST_F(DeviceDialogs, MovesOverItselfButNotOntoAnother)
{
    {
        Shown<EditDeviceDialog> s(par);
        s.host.type(1006, "3");   // overlaps its own channels 3 and 4
        s.host.click(IDOK);
        EXPECT_EQ(s.host.endResult(), IDOK);
    }
    EXPECT_EQ(par->base(), 3);
    // The par now covers 3 to 6, so channel 1 must have been released.
    EXPECT_FALSE(stage->isUsed(1));
    expectConsistent();

    // The box names what the new place collides with.
    struct Case {
        const char* base;
        const char* box;
    };
    // The par has four channels. From 9 it would cover 9 to 12 and meet the spot on 10 to 12; from
    // 510 it would reach 513; from 12 it shares just channel 12, which needs the singular wording.
    const Case cases[] = {
        {"9", "Can't add/move device - check settings for conflict<p>Its channels 10 .. 12 overlap device ID 2 (Spot)"},
        {"510", "Can't add/move device - check settings for conflict<p>Its channels 510 .. 513 run past channel 512"},
        {"12", "Can't add/move device - check settings for conflict<p>Its channel 12 overlaps device ID 2 (Spot)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        user.boxes.clear();
        Shown<EditDeviceDialog> s(par);
        s.host.type(1006, c.base);
        // Changed along with the base so that the checks below can show that a refused OK writes
        // no field at all, not even those without a conflict.
        s.host.type(1512, "Renamed");
        s.host.click(IDOK);
        EXPECT_FALSE(s.host.ended());
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0], c.box);
        EXPECT_EQ(par->base(), 3);
        EXPECT_EQ(par->name(), "Par");
        EXPECT_EQ(par->universe(), stage);
        expectConsistent();
    }
}

// The base does not change here, so a dialog that updated the use flags only on a move would leave
// 3 and 4 taken.
TEST_F(DeviceDialogs, ShrinkingInPlaceReleasesTheDroppedChannels)
{
    Shown<EditDeviceDialog> s(par);
    s.host.type(1007, "2");
    // Typing a count does not change the rows yet; this button applies it, and OK is blocked until
    // then.
    s.host.click(1015);
    s.host.click(IDOK);
    ASSERT_EQ(s.host.endResult(), IDOK);
    EXPECT_EQ(par->getChannelCount(true), 2);
    EXPECT_FALSE(stage->isUsed(3));
    EXPECT_FALSE(stage->isUsed(4));
    expectConsistent();
}

TEST_F(DeviceDialogs, NewAndOrphanedDevicesAreFiledOnce)
{
    // A new device (not in the registry) gets a fresh id and is filed.
    DMXDevice* fresh = fileNewDevice(2);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(DMXDevice::find(fresh->id()), fresh);
    // Ids handed out by the rig start at 100 here, clear of the fixture's devices 1 and 2.
    EXPECT_GE(fresh->id(), 100);
    EXPECT_EQ(fresh->universe(), stage);
    expectConsistent();

    // The spot's universe goes; the spot stays filed without one. Editing it
    // into another universe patches it there and files nothing twice.
    auto* other = new DMXUniverse();
    other->uuid("0b7e4c9a-1f2d-4e3c-8a5b-6c7d8e9f0a1b");
    DMXUniverse::add(other);
    DMXUniverse* old = stage;
    // The par and the new device are taken out first, so the spot is the one device left when the
    // universe is removed.
    par->universe(nullptr);
    fresh->universe(nullptr);
    old->removeDevice(par, false);
    old->removeDevice(fresh, false);
    DMXUniverse::remove(old);
    // The universe is gone, so the fixture must not keep pointing at it.
    stage = nullptr;
    ASSERT_EQ(spot->universe(), nullptr);
    ASSERT_EQ(DMXDevice::find(2), spot);
    {
        Shown<EditDeviceDialog> s(spot);
        EXPECT_EQ(s.host.comboItem(1005, 0), other->uuid());   // no name: the UUID
        s.host.click(IDOK);
        ASSERT_EQ(s.host.endResult(), IDOK);
    }
    // A device that is already filed keeps its id; a new one here would mean it was filed again.
    EXPECT_EQ(spot->id(), 2);
    EXPECT_EQ(spot->universe(), other);
    // The spot also keeps its base, so channel 10 of the new universe is now in use.
    EXPECT_TRUE(other->isUsed(10));
    expectConsistent();
}

// Steps of devices the rig no longer has (an older file): neither dialog
// gives a new device one of their ids, or the old scenes would drive it.
TEST_F(DeviceDialogs, NewDevicesTakeNoIdThatAScenesStepsStillName)
{
    // The counter is at 100 (the fixture): the next ids are named.
    DMXScene* old = newScene("Warm Up", false, {fadeFrame(1.0, {{100, 0, 255}, {101, 0, 9}})});
    // The five ids are spread over the places a scene can name a device: 100 and 101 in a main
    // frame, 102 in the end frames, 104 in an effect's frame and 103 in an effect's device list. A
    // search that misses one of these places would hand that id out.
    old->getEndFrameSet()->addFrame(fadeFrame(1.0, {{102, 0, 0}}));
    DMXScene* fx = newScene("Chase", true, {fadeFrame(0.0, {{104, 0, 255}})});
    fx->addDevice(103);
    theMgrBase.sceneCreate(old);
    theMgrBase.sceneCreate(fx);
    auto named = [](int id) { return id >= 100 && id <= 104; };

    // One channel at 20, clear of the par and the spot, so the dialog cannot fail because of a
    // conflict.
    DMXDevice* fresh = fileNewDevice(1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(named(fresh->id())) << "edit dialog: id " << fresh->id();

    // The insert dialog offers templates from disk, so one has to be saved in the user's template
    // folder first.
    DMXDeviceTemplate one;
    one.uuid("c1d2e3f4-0000-4000-8000-000000000001");
    one.name("Dim 1");
    one.channelCount(1);
    VXString path;
    ASSERT_EQ(one.saveToFolder(theAppConfig.getUserTemplateDir(), &path), 0u);
    // Collects the devices the dialog creates, since their ids are the result to check and the
    // dialog reports no list of its own.
    struct AddingList : RecordingDeviceList {
        void addDevice(DMXDevice* d) override { added.push_back(d); }
        std::vector<DMXDevice*> added;
    } list;
    {
        Shown<InsertDevicesDialog> s(nullptr, &list);
        int entry = -1;
        // Looked up by name, because other templates may be listed and shift the position.
        for (int i = 0; i < s.host.comboCount(1010); ++i)
            if (s.host.comboItem(1010, i) == "Dim 1") entry = i;
        ASSERT_GE(entry, 0);
        s.host.selectCombo(1010, entry);
        // Three devices in a row, so the check also covers ids given after the first.
        s.host.type(1029, "3");
        s.host.click(IDOK);
        ASSERT_EQ(s.host.endResult(), IDOK);
    }
    ASSERT_EQ(list.added.size(), 3u);
    for (DMXDevice* d : list.added) EXPECT_FALSE(named(d->id())) << "insert dialog: id " << d->id();
    expectConsistent();
    // The template was written to the folder that other tests read too; file and loaded copy both
    // go, or it would turn up in their lists.
    std::remove(path.c_str());
    DMXDeviceTemplate::unloadAll();
}

TEST_F(DeviceDialogs, FindFreeSlot)
{
    Shown<EditDeviceDialog> s(spot);
    s.host.click(1016);
    // Its own channels 10-12 count as taken: the first free run is 5-7.
    EXPECT_EQ(s.host.getText(1006), "5");
    s.host.type(1007, "600");
    EXPECT_EQ(user.boxes.size(), 1u);   // refused count
    // No run of 509 channels is free: the longest, from 13 to 512, has 500. The search fails and
    // the start found before stays in the box.
    s.host.type(1007, "509");
    s.host.click(1016);
    EXPECT_EQ(user.boxes.back(), "Not enough space in this universe for this device");
    EXPECT_EQ(s.host.getText(1006), "5");
}

// On the standard console the channel count cannot be edited; on the RGB console it can. The same
// kind of one-channel device is opened under both.
TEST_F(DeviceDialogs, StandardConsoleFixesTheCount)
{
    useKind(Kestlib::KindStdConsole);
    auto* u = new DMXUniverse();
    u->uuid("5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d");
    DMXUniverse::add(u);
    DMXDevice* d = addDevice(u, 7, "Dimmer", 1, {DMXChannel::Dimmer});
    {
        Shown<EditDeviceDialog> s(d);
        EXPECT_FALSE(s.host.isEnabled(1007));
        // Writes the text straight into the disabled box, as a user could not. The count then
        // differs from the single row, so OK goes off, and the apply button must not come on to
        // offer a way round.
        s.host.setText(1007, "3");
        s.host.click(1016);
        EXPECT_FALSE(s.host.isEnabled(1015));
        EXPECT_FALSE(s.host.isEnabled(IDOK));
    }
    useKind(Kestlib::KindRGBConsole);
    auto* v = new DMXUniverse();
    v->uuid("6a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d");
    DMXUniverse::add(v);
    DMXDevice* e = addDevice(v, 8, "Dimmer", 1, {DMXChannel::Dimmer});
    Shown<EditDeviceDialog> s(e);
    EXPECT_TRUE(s.host.isEnabled(1007));
    s.host.type(1007, "3");
    EXPECT_TRUE(s.host.isEnabled(1015));
    // Puts the kind back to the one the remaining tests expect.
    useKind(Kestlib::KindManager);
}

TEST_F(DeviceDialogs, PictureChooserStoresNamesInsideTheFolderRelative)
{
    const VXString folder = theAppConfig.getDeviceImageDir();
    VXString answer;
    // Captures by reference, so each click returns whatever answer holds at that moment. The
    // chooser must open in the picture folder and ask for a file to load.
    setFileChooser([&](bool save, const VXString& filter, const VXString& start) {
        EXPECT_FALSE(save);
        EXPECT_EQ(start, folder);
        EXPECT_NE(filter.find("*.png"), std::string::npos);
        return answer;
    });
    Shown<EditDeviceDialog> s(par);
    answer = folder + "/heads/spot.png";
    s.host.click(1011);
    EXPECT_EQ(s.host.getText(1014), "heads/spot.png");
    EXPECT_EQ(s.host.picture(1012), theMgrBase.getDeviceImageFilename(folder + "/heads/spot.png"));
    answer = folder + "-old/spot.png";   // a sibling whose name starts the same
    // Comparing the start of the path alone would take this folder for the picture folder; the
    // match has to end at a separator, so the full path is kept.
    s.host.click(1011);
    EXPECT_EQ(s.host.getText(1014), folder + "-old/spot.png");
    s.host.type(1014, "../escape.png");   // never read from outside the folder
    EXPECT_EQ(s.host.picture(1012), theMgrBase.getDeviceImageFilename(""));
    // The second button of the picture type group, stored as type 1 below.
    s.host.click(1037 + 1);
    s.host.click(IDOK);
    // The text is stored as typed; it is the picture lookup that refuses to leave the folder.
    EXPECT_EQ(par->image(), "../escape.png");
    EXPECT_EQ(par->imageType(), 1);
    // The chooser refers to local variables of this test, so it has to be removed before they go
    // out of scope.
    setFileChooser({});
}

TEST_F(DeviceDialogs, ChannelEditsStayInTheWorkingCopyUntilOK)
{
    // Queued before the double click, because the nested channel dialog runs to its end inside
    // that call and takes its driver from the queue.
    user.then([](CDialog&, MemoryDlgHost& h) {   // the channel dialog
        h.type(1011, "Intensity");
        h.click(IDOK);
    });
    {
        Shown<EditDeviceDialog> s(par);
        s.host.dblClickRow(1013, 0);
        EXPECT_EQ(s.host.listCell(1013, 0, 2), "Intensity");
        s.host.pressEscape();
    }
    // The rename was visible in the list, yet leaving with Escape must not let it reach the
    // device.
    EXPECT_EQ(par->getChannel(0)->name(), "");
    // The first driver was used up by the first nested dialog, so the second needs one of its own.
    user.then([](CDialog&, MemoryDlgHost& h) {
        h.type(1011, "Intensity");
        h.click(IDOK);
    });
    Shown<EditDeviceDialog> s(par);
    s.host.dblClickRow(1013, 0);
    s.host.click(IDOK);
    EXPECT_EQ(par->getChannel(0)->name(), "Intensity");
    expectConsistent();
}

TEST_F(DeviceDialogs, TemplateDialogCountsFromZero)
{
    DMXDeviceTemplate t;
    // Takes over the spot's three channels, which start with Pan.
    t.load(*spot);
    Shown<EditTemplateDialog> s(&t);
    MemoryDlgHost& h = s.host;
    // A template has no base, so its rows are numbered by channel index, where the device dialog
    // shows DMX channels.
    EXPECT_EQ(column(h, 1013, 0), (std::vector<VXString>{"0", "1", "2"}));
    h.type(1512, "");
    EXPECT_FALSE(h.isEnabled(IDOK));
    h.type(1512, "Moving Head");
    h.type(1007, "5");
    EXPECT_EQ(h.defaultButton(), 1015);
    EXPECT_TRUE(h.isEnabled(1015));
    h.click(1015);
    EXPECT_EQ(column(h, 1013, 0).back(), "4");
    h.click(IDOK);
    EXPECT_EQ(h.endResult(), IDOK);
    EXPECT_EQ(t.name(), "Moving Head");
    EXPECT_EQ(t.channelCount(), 5);
    // Growing from three to five channels adds rows at the end and leaves the first ones as they
    // were.
    EXPECT_EQ(t.getChannel(0)->type(), DMXChannel::Pan);
}

// Asks for five devices where three fit, then for more in a full universe, then for a class that
// has no template.
TEST_F(DeviceDialogs, InsertAddsWhatFitsAndSaysSo)
{
    const VXString dir = theAppConfig.getUserTemplateDir();
    DMXDeviceTemplate wide;
    wide.uuid("c1d2e3f4-0000-4000-8000-000000000012");
    wide.name("Wash 12");
    wide.channelCount(12);
    DMXDeviceTemplate relay;
    relay.uuid("c1d2e3f4-0000-4000-8000-000000000002");
    relay.name("Relay");
    relay.classid(DMXDevice::ClassRelay);
    relay.channelCount(1);
    VXString widePath, relayPath;
    ASSERT_EQ(wide.saveToFolder(dir, &widePath), 0u);
    ASSERT_EQ(relay.saveToFolder(dir, &relayPath), 0u);

    // Fill the universe so that three 12-channel devices still fit.
    addDevice(stage, 3, "Filler", 49, std::vector<int>(512 - 48, DMXChannel::Dimmer));
    // The filler covers 49 to 512, which leaves 13 to 48: 36 channels, or three times 12. The gap
    // from 5 to 9 is too short, so the first place is 13.
    ASSERT_EQ(stage->findSpace(12), 13);

    struct AddingList : RecordingDeviceList {
        void addDevice(DMXDevice* d) override { added.push_back(d); }
        std::vector<DMXDevice*> added;
    } list;
    Shown<InsertDevicesDialog> s(nullptr, &list);
    MemoryDlgHost& h = s.host;
    int wideEntry = -1;
    for (int i = 0; i < h.comboCount(1010); ++i) {
        EXPECT_NE(h.comboItem(1010, i), "Relay");   // not of the universe's class
        if (h.comboItem(1010, i) == "Wash 12")
            wideEntry = i;
    }
    ASSERT_GE(wideEntry, 0);
    h.selectCombo(1010, wideEntry);
    h.type(1029, "5");
    h.click(IDOK);
    EXPECT_EQ(h.endResult(), IDOK);
    // Partial success still closes with IDOK; the message box tells the user that fewer were added
    // than asked for.
    EXPECT_EQ(s.dialog.added(), 3);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0], "Only added 3 devices to the selected universe");
    ASSERT_EQ(list.added.size(), 3u);   // each new device reached the list
    EXPECT_EQ(list.added[0]->base(), 13);
    // The devices are packed back to back at 13, 25 and 37, and the last one ends at 48, right
    // before the filler.
    EXPECT_EQ(list.added[2]->base(), 37);
    EXPECT_EQ(list.added[1]->name(), "Wash 12");
    expectConsistent();

    // No list is passed this time, and no run of 12 is left, so nothing is added and the other
    // message appears.
    Shown<InsertDevicesDialog> again;
    again.host.selectCombo(1010, wideEntry);
    again.host.click(IDOK);
    EXPECT_EQ(user.boxes.back(), "Could not add any devices to the selected universe");
    expectConsistent();

    // A universe of a class no template has: no entries, OK disabled.
    stage->classid(DMXDevice::ClassProjector);
    Shown<InsertDevicesDialog> none;
    EXPECT_EQ(none.host.comboCount(1010), 0);
    EXPECT_FALSE(none.host.isEnabled(IDOK));
    // The class was changed only for the dialog above, so it is set back before the clean-up.
    stage->classid(DMXDevice::ClassDmx);

    std::remove(widePath.c_str());
    std::remove(relayPath.c_str());
    DMXDeviceTemplate::unloadAll();
}
