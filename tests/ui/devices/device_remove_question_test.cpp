// The device removal question names the scenes and effects that use the
// device (in any sequence's frames or, for effects, their device list) and
// marks the playing ones; "No" keeps the device and its scenes.
#include "tests/ui/devices/DeviceTestRig.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "model/DMXDeviceTemplate.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "tests/ui/BoxAnswerer.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/show/UniverseListWnd.h"

namespace {

using namespace devrules;

struct Show : DeviceRig {
    ~Show() { theMgrBase.clearConfig(); }
    // A scene (or effect) filed with the application object; `where` 0 puts
    // the device's snapshot in the start sequence, 1 in the main one, 2 in
    // the end sequence, 3 only in the effect's device list, -1 nowhere.
    DMXScene* scene(const char* name, bool effect, int where, const DMXDevice* d)
    {
        auto* s = new DMXScene();
        s->name(name);
        s->effect(effect);
        DMXFrame f;
        f.action(DMXFrame::Fade);
        if (where >= 0 && where <= 2) f.addSnapshot(DMXChannelSnapshot(d->id(), 0, vexa::VXValue(200)));
        DMXFrameSet main;
        if (where == 1) main.addFrame(f);
        s->addFrameSet(main);
        if (where == 0) s->getStartFrameSet()->addFrame(f);
        if (where == 2) s->getEndFrameSet()->addFrame(f);
        if (where == 3) s->addDevice(d->id());
        theMgrBase.sceneCreate(s);
        return s;
    }
};

TEST(RemoveDeviceQuestion, NamesEveryUseAndMarksThePlayingOnes)
{
    Show show;
    DMXDevice* par = show.add("Par", {DMXChannel::Dimmer});
    DMXDevice* other = show.add("Other", {DMXChannel::Dimmer});
    show.scene("Intro", false, 0, par);
    DMXScene* body = show.scene("Body", false, 1, par);
    show.scene("Outro", false, 2, par);
    show.scene("Unrelated", false, 1, other);
    show.scene("Chase", true, 3, par);
    body->manager(body);   // any player: it runs now

    const auto uses = theMgrBase.scenesUsingDevice(par);
    std::vector<std::string> names;
    for (const auto& u : uses) names.push_back(std::string(u.name.c_str()) + (u.playing ? "+" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Intro", "Body+", "Outro", "Chase"}));

    const vexa::VXString html = removeDeviceQuestion("P<a>r", "", uses);
    EXPECT_EQ(html.find("Remove device <b>P&lt;a&gt;r</b>?"), 0u);
    // Whether its removal ends it is its player's to say: a pointer no
    // player holds ends nothing (the glue tests play it for real).
    EXPECT_NE(html.find("Scene <b>Body</b> (playing now)"), std::string::npos);
    EXPECT_EQ(html.find("it ends"), std::string::npos);
    EXPECT_NE(html.find("These scenes and effects use it and lose their steps for it:"), std::string::npos);
    EXPECT_NE(html.find("Effect <b>Chase</b>"), std::string::npos);
    EXPECT_EQ(html.find("Unrelated"), std::string::npos);
    body->manager(nullptr);

    EXPECT_EQ(removeDeviceQuestion("Spare", "", {}), "Remove device <b>Spare</b>?");
    // A long list is cut, and says by how much.
    std::vector<Kestlib::DeviceUse> many(kUsesShown + 3, Kestlib::DeviceUse{"S", false, false});
    EXPECT_NE(removeDeviceQuestion("X", "", many).find("... and 3 more"), std::string::npos);
}

// Two devices of one name are told apart by where they are patched.
TEST(RemoveDeviceQuestion, NamesTheUniverseAndTheChannels)
{
    const struct {
        const char* universe;
        int base, channels;
        const char* question;
    } cases[] = {
        {"Stage", 1, 1, "Remove device <b>Generic Dimmer</b> (universe <b>Stage</b>, channel 1)?"},
        {"Stage", 2, 1, "Remove device <b>Generic Dimmer</b> (universe <b>Stage</b>, channel 2)?"},
        {"Front & Back", 505, 8,
         "Remove device <b>Generic Dimmer</b> (universe <b>Front &amp; Back</b>, channels 505-512)?"},
        {"Stage", 7, 0, "Remove device <b>Generic Dimmer</b> (universe <b>Stage</b>)?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(removeDeviceQuestion("Generic Dimmer", devicePlace(c.universe, c.base, c.channels), {}), c.question);
}

// Its devices are named as the device's own question names them: two of
// one name are told apart by their channels.
TEST(RemoveUniverseQuestion, NamesItsDevicesThenTheirUses)
{
    using Use = Kestlib::DeviceUse;
    const std::vector<PlacedDevice> fourteen(kUsesShown + 2, PlacedDevice{"D", true, 1, 1});
    const struct {
        std::vector<PlacedDevice> devices;
        std::vector<Use> uses;
        std::vector<const char*> has;
    } cases[] = {
        {{}, {}, {"Remove universe <b>S&amp;L</b>?"}},
        {{{"Par", true, 1, 1}}, {}, {"<p>Its 1 device is removed with it, and its channels go to 0:<br><b>Par</b> (channel 1)</p>"}},
        {{{"A<1>", true, 3, 2}, {"B", true, 9, 1}},
         {{"Look", false, true, false}, {"Fx", true, true, true}, {"Idle", false, false, false}},
         {"Its 2 devices are removed with it, and their channels go to 0:",
          "<br><b>A&lt;1&gt;</b> (channels 3-4)<br><b>B</b> (channel 9)",
          "These scenes and effects use them and lose their steps for them:", "Scene <b>Look</b> (playing now)<br>",
          "Effect <b>Fx</b> (playing now; it ends, as nothing is left for it to do)", "Scene <b>Idle</b></p>"}},
        {{{"Generic Dimmer", true, 5, 8}, {"Generic Dimmer", true, 13, 8}},
         {},
         {"<br><b>Generic Dimmer</b> (channels 5-12)<br><b>Generic Dimmer</b> (channels 13-20)</p>"}},
        // One that sends on no channel of its own; one the load kept unpatched.
        {{{"Master", true, 7, 0}, {"Spare", false, 40, 2}}, {}, {"<br><b>Master</b><br><b>Spare</b> (not patched)</p>"}},
        {fourteen, {}, {"... and 2 more</p>"}},
    };
    for (const auto& c : cases) {
        const std::string html = removeUniverseQuestion("S&L", c.devices, c.uses).c_str();
        EXPECT_EQ(html.rfind("Remove universe <b>S&amp;L</b>?", 0), 0u) << html;
        for (const char* part : c.has) EXPECT_NE(html.find(part), std::string::npos) << part << " in " << html;
        if (c.uses.empty()) EXPECT_EQ(html.find("scenes"), std::string::npos) << html;
    }
}

TEST(RemoveDeviceQuestion, TheDeviceWindowAsksItAndNoKeepsTheDevice)
{
    Show show;
    DMXDevice* par = show.add("Par", {DMXChannel::Dimmer});
    show.scene("Body", false, 1, par);
    DMXDevice* twin = show.add("Par", {DMXChannel::Red, DMXChannel::Green, DMXChannel::Blue});
    std::vector<vexa::VXString> asked;
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
        asked.push_back(html);
        return IDNO;
    });
    DeviceWnd w(par, 0x3, nullptr);
    w.OnDeviceRemove();
    DeviceWnd t(twin, 0x3, nullptr);
    t.OnDeviceRemove();
    setHtmlMessageBoxResponder({});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find("Scene <b>Body</b>"), std::string::npos);
    EXPECT_EQ(asked[0].find("Remove device <b>Par</b> (universe <b>Stage</b>, channel 1)?"), 0u) << asked[0];
    // Its real channels: the virtual master sends on none.
    EXPECT_EQ(asked[1].find("Remove device <b>Par</b> (universe <b>Stage</b>, channels 2-4)?"), 0u) << asked[1];
    EXPECT_EQ(DMXDevice::find(par->id()), par);
}

TEST(RemoveUniverseQuestion, TheUniverseTileNamesEachDevicesChannels)
{
    Show show;
    show.add("Generic Dimmer", {DMXChannel::Dimmer});
    show.add("Generic Dimmer", {DMXChannel::Red, DMXChannel::Green, DMXChannel::Blue});
    std::vector<vexa::VXString> asked;
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
        asked.push_back(html);
        return IDNO;
    });
    UniverseWnd tile(show.universe, nullptr);
    tile.OnUniverseRemove();
    setHtmlMessageBoxResponder({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("<br><b>Generic Dimmer</b> (channel 1)<br><b>Generic Dimmer</b> (channels 2-4)</p>"),
              std::string::npos)
        << asked[0];
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 1);
}

// The real question boxes, answered with Enter as a stray key would: where
// Yes takes something away, Enter keeps it; elsewhere Enter still answers Yes.
TEST(Questions, EnterAnswersNoWhereYesTakesSomethingAway)
{
    Show show;
    DMXDevice* par = show.add("Par", {DMXChannel::Dimmer});
    show.scene("Body", false, 1, par);
    DeviceWnd deviceWnd(par, 0x3, nullptr);
    UniverseWnd universeWnd(show.universe, nullptr);
    const size_t templates = DMXDeviceTemplate::m_templateList.size();
    const struct {
        const char* question;
        std::function<void()> ask;
        std::function<bool()> enterDid;   // what Enter should have done
    } cases[] = {
        {"as a device template", [&] { deviceWnd.OnDeviceSaveAsTemplate(); },
         [&] { return DMXDeviceTemplate::m_templateList.size() == templates + 1; }},
        {"Remove device", [&] { deviceWnd.OnDeviceRemove(); }, [&] { return DMXDevice::find(par->id()) == par; }},
        {"Remove universe", [&] { universeWnd.OnUniverseRemove(); },
         [&] { return DMXUniverse::getUniverseCount() == 1 && DMXDevice::find(par->id()) == par; }},
    };
    for (const auto& c : cases) {
        BoxAnswerer user({{c.question, BoxAnswerer::Answer::Enter}});
        user.run(c.ask);
        EXPECT_TRUE(user.allAnswered()) << c.question;
        EXPECT_TRUE(user.unexpected().empty()) << c.question;
        EXPECT_TRUE(c.enterDid()) << c.question;
    }
    DMXDeviceTemplate::unloadAll();
}

} // namespace
