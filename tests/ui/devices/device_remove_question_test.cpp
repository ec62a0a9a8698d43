// The device removal question names the scenes and effects that use the
// device (in any sequence's frames or, for effects, their device list) and
// marks the playing ones; "No" keeps the device and its scenes.
#include "tests/ui/devices/DeviceTestRig.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "ui/devices/DeviceWnd.h"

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

    const vexa::VXString html = removeDeviceQuestion("P<a>r", uses);
    EXPECT_EQ(html.find("Remove device <b>P&lt;a&gt;r</b>?"), 0u);
    // Whether its removal ends it is its player's to say: a pointer no
    // player holds ends nothing (the glue tests play it for real).
    EXPECT_NE(html.find("Scene <b>Body</b> (playing now)"), std::string::npos);
    EXPECT_EQ(html.find("it ends"), std::string::npos);
    EXPECT_NE(html.find("These scenes and effects use it and lose their steps for it:"), std::string::npos);
    EXPECT_NE(html.find("Effect <b>Chase</b>"), std::string::npos);
    EXPECT_EQ(html.find("Unrelated"), std::string::npos);
    body->manager(nullptr);

    EXPECT_EQ(removeDeviceQuestion("Spare", {}), "Remove device <b>Spare</b>?");
    // A long list is cut, and says by how much.
    std::vector<Kestlib::DeviceUse> many(kUsesShown + 3, Kestlib::DeviceUse{"S", false, false});
    EXPECT_NE(removeDeviceQuestion("X", many).find("... and 3 more"), std::string::npos);
}

TEST(RemoveUniverseQuestion, NamesItsDevicesThenTheirUses)
{
    using Use = Kestlib::DeviceUse;
    const std::vector<vexa::VXString> fourteen(kUsesShown + 2, "D");
    const struct {
        std::vector<vexa::VXString> devices;
        std::vector<Use> uses;
        std::vector<const char*> has;
    } cases[] = {
        {{}, {}, {"Remove universe <b>S&amp;L</b>?"}},
        {{"Par"}, {}, {"<p>Its 1 device is removed with it, and its channels go to 0:<br><b>Par</b></p>"}},
        {{"A<1>", "B"},
         {{"Look", false, true, false}, {"Fx", true, true, true}, {"Idle", false, false, false}},
         {"Its 2 devices are removed with it, and their channels go to 0:", "<br><b>A&lt;1&gt;</b><br><b>B</b>",
          "These scenes and effects use them and lose their steps for them:", "Scene <b>Look</b> (playing now)<br>",
          "Effect <b>Fx</b> (playing now; it ends, as nothing is left for it to do)", "Scene <b>Idle</b></p>"}},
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
    std::vector<vexa::VXString> asked;
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
        asked.push_back(html);
        return IDNO;
    });
    DeviceWnd w(par, 0x3, nullptr);
    w.OnDeviceRemove();
    setHtmlMessageBoxResponder({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Scene <b>Body</b>"), std::string::npos);
    EXPECT_EQ(DMXDevice::find(par->id()), par);
}

} // namespace
