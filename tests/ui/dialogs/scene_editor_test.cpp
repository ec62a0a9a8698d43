// The scene editor on the in-memory host with a fake application and a
// small real rig: setups, sequences, frames and the rig, save and cancel,
// select mode, and objects deleted while an edit is open.
#include "SceneEditorTestRig.h"
#include "platform/vexaframe/SelectColor.h"
#include "ui/dialogs/MultiSelectDialog.h"

using namespace scene_editor;
using V = std::vector<vexa::VXString>;

namespace {

// Lets a callback play the user in a nested modal dialog for as long as the guard lives. The
// destructor clears the driver and does not restore an earlier one, so of two guards in one scope
// the later one's driver is in force, and leaving the scope ends with none.
struct DriverGuard {
    explicit DriverGuard(CDialog::ModalDriver d) { CDialog::setModalDriver(std::move(d)); }
    ~DriverGuard() { CDialog::setModalDriver({}); }
};

} // namespace

TEST_F(SceneEditorTest, WindowBeforeTheFirstSetupRunsNoRules)
{
    // Made and initialised with no scene: the controls stay as the table has them.
    EXPECT_TRUE(host->isEnabled(IDC_ADD_FRAME));
    EXPECT_TRUE(host->isEnabled(IDOK));
    EXPECT_EQ(host->listColumnCount(IDC_FRAMES), 3);
    EXPECT_EQ(host->listOptions(IDC_FRAMES), 0x80000u);
    EXPECT_TRUE(host->isChecked(IDC_POS_END));
    host->showDialog(true);
    // The click itself succeeds because the button is enabled. It is the dialog that does nothing,
    // as the empty frame list shows.
    EXPECT_TRUE(host->click(IDC_ADD_FRAME));   // ignored without a scene
    EXPECT_TRUE(dlg->frames().empty());
}

TEST_F(SceneEditorTest, SceneShapesGiveSequenceEntriesAndSaveBack)
{
    struct Case { const char* what; int parts; V names; };
    const Case cases[] = {
        {"new scene", 0, {"Scene Start", "Scene Body", "Scene End"}},
        {"one part", 1, {"Scene Start", "Scene Body", "Scene End"}},
        {"three parts", 3, {"Scene Start", "Scene Body", "Scene Body part 2", "Scene Body part 3", "Scene End"}},
    };
    for (const Case& c : cases) {
        std::vector<DMXFrameSet> mains;
        // Each part gets its own duration and loop count, 1.0 and 1, then 2.0 and 2, and so on, so
        // parts swapped or merged by the save would show up below.
        for (int i = 0; i < c.parts; ++i) mains.push_back(setOf({frameOf(DMXFrame::Delay, 1.0 + i)}, i + 1));
        DMXScene* s = addScene(10, "S", mains, false, {frameOf(DMXFrame::Delay, 0.5)});
        dlg->editScene(s, nullptr, nullptr);
        EXPECT_EQ(comboItems(IDC_SEQUENCE), c.names) << c.what;
        EXPECT_EQ(host->comboSelection(IDC_SEQUENCE), 1) << c.what << ": opens on the body";
        EXPECT_EQ(host->listRowCount(IDC_FRAMES), c.parts ? 1 : 0) << c.what;
        ASSERT_TRUE(host->click(IDOK)) << c.what;
        // A scene opened without a body part is saved with one empty part, since the editor always
        // offers a body.
        EXPECT_EQ(s->getFrameSetCount(), std::max(1, c.parts)) << c.what;
        // The start sequence was never shown in this round, so its frame must come through the
        // save untouched.
        EXPECT_EQ(s->getStartFrameSet()->getFrameCount(), 1) << c.what;
        EXPECT_EQ(s->getEndFrameSet()->getFrameCount(), 0) << c.what;
        for (int i = 0; i < c.parts; ++i) {
            EXPECT_EQ(s->getFrameSet(i)->loopcount(), i + 1) << c.what;
            EXPECT_DOUBLE_EQ(s->getFrameSet(i)->getFrame(0)->duration(), 1.0 + i) << c.what;
        }
        EXPECT_FALSE(host->isDialogVisible());
        EXPECT_TRUE(core.playersEnabled);
    }

    // The saves in the loop above may have counted here, so the counter starts afresh for the new
    // scene.
    core.sceneList.refreshes = 0;
    dlg->createScene(false, &core.sceneList);
    EXPECT_EQ(comboItems(IDC_SEQUENCE), (V{"Scene Start", "Scene Body", "Scene End"}));
    EXPECT_FALSE(host->isEnabled(IDOK)) << "no name, no save";
    host->type(IDC_NAME, "New");
    ASSERT_TRUE(host->click(IDOK));
    ASSERT_EQ(core.filed.size(), 1u);
    DMXScene* n = core.filed[0].scene;
    EXPECT_EQ(n->name(), "New");
    EXPECT_EQ(n->getFrameSetCount(), 1);
    EXPECT_EQ(n->loopcount(), 1);
    EXPECT_EQ(n->getFrameSet(0)->getFrameCount(), 0);
    // Filing hands the new scene over to the core. If the dialog still owned it, the scene would
    // have two owners.
    EXPECT_FALSE(dlg->ownsScene());
    EXPECT_EQ(core.sceneList.refreshes, 2) << "the list given and the scene list";
}

TEST_F(SceneEditorTest, LoopRules)
{
    // Entry 1 of the sequence box is the first part with one frame, entry 2 the empty second part
    // with 3 loops.
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Delay, 1)}), setOf({}, 3)});
    s->loopcount(0);
    dlg->editScene(s, nullptr, nullptr);
    EXPECT_TRUE(host->isChecked(IDC_LOOP_FOREVER));
    EXPECT_FALSE(host->isEnabled(IDC_LOOPS));
    // A count of 0 stands for looping forever. Once the box is cleared the field cannot stay at 0,
    // or the scene would still loop forever, so it goes to 1.
    host->click(IDC_LOOP_FOREVER);   // cleared while loops is 0
    EXPECT_EQ(host->getText(IDC_LOOPS), "1");
    EXPECT_TRUE(host->isEnabled(IDC_LOOPS));
    host->click(IDC_LOOP_FOREVER);
    host->setText(IDC_SEQUENCE_LOOPS, "0");
    host->selectCombo(IDC_SEQUENCE, 2);
    // frameSets() is indexed like the sequence box: 0 is the start, 1 the first body part. The
    // saved scene counts body parts from 0, so this one is getFrameSet(0) below.
    EXPECT_EQ(dlg->frameSets()[1].loopcount(), 0) << "switching stores the typed 0";
    EXPECT_EQ(host->getText(IDC_SEQUENCE_LOOPS), "3");
    host->setText(IDC_SEQUENCE_LOOPS, "0");
    host->click(IDOK);
    EXPECT_EQ(s->loopcount(), 0) << "loop continuously saves 0";
    EXPECT_EQ(s->getFrameSet(0)->loopcount(), 0);
    // Part 1 keeps its 0 because it was stored by the switch, while the sequence on show at Save
    // is corrected. The two paths treat a typed 0 differently.
    EXPECT_EQ(s->getFrameSet(1)->loopcount(), 1) << "the shown sequence is raised to 1";
}

TEST_F(SceneEditorTest, ActionAndTriggerBoxesByModeAndKind)
{
    struct Case { bool effect, manager; V actions, triggers; bool group; };
    const Case cases[] = {
        {false, true, {"Delay", "Fade", "Save", "Restore", "EffectStart", "EffectStop", "EffectStopAll", "EffectStopGroup"},
         {"Auto", "Beat", "Manual"}, true},
        {true, true, {"Delay", "Fade", "Save", "Restore", "EffectStart", "EffectStop", "EffectStopGroup"}, {"Auto", "Beat"}, true},
        {false, false, {"Delay", "Fade", "Save", "Restore"}, {"Auto", "Beat", "Manual"}, false},
        {true, false, {"Delay", "Fade", "Save", "Restore"}, {"Auto", "Beat"}, false},
    };
    for (const Case& c : cases) {
        core.manager = c.manager;
        // No Cancel between the rounds: each setup replaces the one before and has to refill the
        // boxes for the new kind and mode.
        dlg->createScene(c.effect, nullptr);
        EXPECT_EQ(comboItems(IDC_ACTION), c.actions);
        EXPECT_EQ(comboItems(IDC_TRIGGER), c.triggers);
        EXPECT_EQ(host->isEnabled(IDC_GROUP), c.group);
        EXPECT_EQ(host->isEnabled(IDC_GROUP_LABEL), c.group);
        EXPECT_EQ(host->isEnabled(IDC_SELECT_DEVICES), c.effect);
        EXPECT_EQ(host->isEnabled(IDC_ADD_FRAME), !c.effect) << "an effect without devices gets no frames";
        EXPECT_EQ(host->getText(IDC_DURATION), "0.25");
        // Entry 1 is Fade in all four lists, so one index serves each case.
        EXPECT_EQ(host->comboSelection(IDC_ACTION), 1);
    }
}

TEST_F(SceneEditorTest, CopyJoinsTheSourceGroupOnlyWhenSaved)
{
    DMXSceneGroup* front = addGroup(5, "Front", false);
    addGroup(6, "Back", false);
    DMXScene* src = addScene(10, "Source", {setOf({frameOf(DMXFrame::Delay, 1)})});
    front->add(src);
    // Cancel comes first and Save second on the same source, so the group count has to read 1
    // after the first round and 2 after the second.
    for (bool save : {false, true}) {
        dlg->cloneScene(src, nullptr);
        EXPECT_EQ(comboItems(IDC_GROUP), (V{"No Group", "Front", "Back"}));
        EXPECT_EQ(host->comboSelection(IDC_GROUP), 1) << "preselects the source's group";
        // While the edit is open the choice of group lives in the box alone. Neither the copy nor
        // the group knows of it until Save, so Cancel has nothing to undo.
        EXPECT_EQ(dlg->scene()->group(), nullptr);
        EXPECT_EQ(front->count(), 1);
        host->click(save ? IDOK : IDCANCEL);
        EXPECT_EQ(front->count(), save ? 2 : 1);
        EXPECT_EQ(src->group(), front);
    }
    ASSERT_EQ(core.filed.size(), 1u);
    EXPECT_EQ(core.filed[0].group, front) << "in its group when filed";
    // Recorded at the moment of filing, so this shows that the copy joined its group before the
    // core received it.
    EXPECT_TRUE(core.filed[0].groupHasIt);
    // The copy gets an id of its own and does not keep the source's 10.
    EXPECT_EQ(core.filed[0].scene->id(), 100);

    // Scene from effect and effect from scene start with no group.
    DMXScene* fx = addScene(11, "Fx", {setOf({frameOf(DMXFrame::Fade, 1, {{3, 0, 9}})})}, true);
    fx->group(front);
    dlg->createSceneFromEffect(fx, nullptr);
    // The source is in Front, yet entry 0, "No Group", is chosen: a change of kind does not carry
    // the group over.
    EXPECT_EQ(host->comboSelection(IDC_GROUP), 0);
    EXPECT_FALSE(dlg->scene()->effect());
    EXPECT_EQ(dlg->scene()->getDeviceCount(), 0);
    host->click(IDCANCEL);
}

TEST_F(SceneEditorTest, EffectFromSceneTakesEveryDeviceItUses)
{
    addDevice(1, {C::Dimmer});
    addDevice(2, {C::Dimmer});
    addDevice(3, {C::Dimmer});
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Fade, 1, {{2, 0, 5}, {1, 0, 5}})})}, false,
                           {frameOf(DMXFrame::Fade, 1, {{3, 0, 1}})}, {frameOf(DMXFrame::Fade, 1, {{2, 0, 1}, {9, 0, 1}})});
    dlg->createEffectFromScene(s, nullptr);
    const vexa::VXIntegerArray& ids = dlg->scene()->deviceIds();
    // The order comes from reading the start first, then the end, then the body: 3 from the start,
    // 2 and 9 from the end, and from the body only 1, since its 2 is already listed.
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{3, 2, 9, 1}));
    ASSERT_EQ(dlg->devices().size(), 3u) << "device 9 does not exist";
    EXPECT_EQ(core.marks.size(), 3u);
    EXPECT_TRUE(host->isEnabled(IDC_ADD_FRAME));
    host->type(IDC_NAME, "E");
    host->click(IDOK);
    ASSERT_EQ(core.filed.size(), 1u);
    const vexa::VXIntegerArray& saved = core.filed[0].scene->deviceIds();
    // The ids are written back from the devices that were found, so 9 is gone after the save while
    // the order of the others stays.
    EXPECT_EQ(std::vector<int>(saved.begin(), saved.end()), (std::vector<int>{3, 2, 1}));
}

TEST_F(SceneEditorTest, InsertPositionAndSelection)
{
    struct Case { int radio; std::vector<int> select; int row; };
    // The rows are those of the new frame in a list of 3. Above {1, 2} inserts at 1 and below {0,
    // 1} at 2. With nothing selected, above means row 0 and below means row 3, the end.
    const Case cases[] = {
        {IDC_POS_TOP, {2}, 0}, {IDC_POS_ABOVE, {1, 2}, 1}, {IDC_POS_ABOVE, {}, 0},
        {IDC_POS_BELOW, {0, 1}, 2}, {IDC_POS_BELOW, {}, 3}, {IDC_POS_END, {0}, 3},
    };
    for (const Case& c : cases) {
        DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Delay, 1), frameOf(DMXFrame::Delay, 2),
                                                frameOf(DMXFrame::Delay, 3)})});
        dlg->editScene(s, nullptr, nullptr);
        host->click(c.radio);
        host->clickRow(IDC_FRAMES, -1);   // the details keep showing frame 0, a Delay
        // The third argument adds the row to the selection and does not replace it.
        for (int r : c.select) host->clickRow(IDC_FRAMES, r, true);
        host->selectCombo(IDC_ACTION, actionEntry(DMXFrame::Restore));
        host->click(IDC_ADD_FRAME);
        ASSERT_EQ(dlg->frames().size(), 4u);
        // With rows selected, Restore is applied to them and the new frame is a Restore as well.
        // With none selected the choice does not take hold, and the new frame is the Delay that
        // the details still show.
        EXPECT_EQ(dlg->frames()[size_t(c.row)].action(), c.select.empty() ? DMXFrame::Delay : DMXFrame::Restore)
            << c.radio << " row " << c.row;
        EXPECT_EQ(host->listSelection(IDC_FRAMES), std::vector<int>{c.row}) << "only the new row is selected";
        EXPECT_EQ(dlg->currentFrame(), c.row);
        host->click(IDCANCEL);
        // The insert happened in the dialog's copy, so after Cancel the scene still has its 3
        // frames.
        EXPECT_EQ(s->getFrameSet(0)->getFrameCount(), 3) << "cancel leaves the scene alone";
    }
}

TEST_F(SceneEditorTest, TypedDurationForApplyAndAdd)
{
    struct Case { int action; double applied, added; };
    // The stop actions for everything and for groups are the cases to watch: the selected frame
    // takes the 1.5, while a frame added with the same text in the field gets 0.
    const Case cases[] = {
        {DMXFrame::Fade, 1.5, 1.5}, {DMXFrame::Save, 0, 0}, {DMXFrame::EffectStart, 0, 0},
        {DMXFrame::EffectStopAll, 1.5, 0}, {DMXFrame::EffectStopGroup, 1.5, 0}, {DMXFrame::Restore, 1.5, 1.5},
    };
    for (const Case& c : cases) {
        DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Delay, 4)})});
        dlg->editScene(s, nullptr, nullptr);
        host->selectCombo(IDC_ACTION, actionEntry(c.action));   // row 0 is selected: applied
        host->setText(IDC_DURATION, "1.5");
        host->type(IDC_DURATION, "1.5");
        EXPECT_EQ(dlg->frames()[0].action(), c.action);
        EXPECT_DOUBLE_EQ(dlg->frames()[0].duration(), c.applied) << c.action;
        host->click(IDC_ADD_FRAME);
        // New frames go to the end by default, so the added one is row 1 and the edited one stays
        // row 0.
        EXPECT_DOUBLE_EQ(dlg->frames()[1].duration(), c.added) << c.action;
        // The list has to follow the edit at once, with two decimals, so 1.5 reads "1.50".
        EXPECT_EQ(host->listCell(IDC_FRAMES, 0, 2), vexa::vxFormat("%.2f", c.applied));
        host->click(IDCANCEL);
    }
}

TEST_F(SceneEditorTest, SwitchingSequencesWritesDetailsIntoEverySelectedFrame)
{
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Delay, 1), frameOf(DMXFrame::Delay, 2),
                                            frameOf(DMXFrame::Delay, 3)})});
    dlg->editScene(s, nullptr, nullptr);
    host->clickRow(IDC_FRAMES, 0);
    host->clickRow(IDC_FRAMES, 2, true);
    host->setText(IDC_DURATION, "7");
    // Sets the box without the event a user's choice would send, so the frames do not have it yet.
    // Only the switch of sequence below can bring it into them.
    host->comboSelect(IDC_TRIGGER, 1);   // "Beat", not yet applied
    host->selectCombo(IDC_SEQUENCE, 0);
    const DMXFrameSet& body = dlg->frameSets()[1];
    EXPECT_EQ(body.getFrame(0)->trigger(), DMXFrame::Beat);
    EXPECT_DOUBLE_EQ(body.getFrame(0)->duration(), 7);
    // Row 1 lies between the two selected rows and must keep its own trigger. The details go to
    // the selection, not to the range it spans.
    EXPECT_EQ(body.getFrame(1)->trigger(), DMXFrame::Auto);
    EXPECT_EQ(body.getFrame(2)->trigger(), DMXFrame::Beat);
}

TEST_F(SceneEditorTest, CheckBoxChangeSurvivesTheNextRowClick)
{
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::EffectStop), frameOf(DMXFrame::Delay, 1)})});
    dlg->editScene(s, nullptr, nullptr);
    EXPECT_TRUE(host->isEnabled(IDC_WAIT));
    host->click(IDC_WAIT);
    host->click(IDC_QUICK_STOP);
    // Picking another row loads that row's details into the check boxes. The ticks must already be
    // in frame 0 by then, or the load would lose them.
    host->clickRow(IDC_FRAMES, 1);
    EXPECT_TRUE(dlg->frames()[0].waitForEffectCompletion());
    EXPECT_TRUE(dlg->frames()[0].quickEffectStop());
    EXPECT_FALSE(host->isChecked(IDC_WAIT)) << "a Delay frame shows no wait";
    // Going back reads the box from the frame again, which shows that the tick was stored and not
    // just left on screen.
    host->clickRow(IDC_FRAMES, 0);
    EXPECT_TRUE(host->isChecked(IDC_WAIT));
}

TEST_F(SceneEditorTest, TargetsAreDroppedWhenTheirKindChanges)
{
    DMXFrame start = frameOf(DMXFrame::EffectStart);
    start.effectIds().add(4);
    DMXFrame stop = frameOf(DMXFrame::EffectStop);
    stop.effectIds().add(7);
    DMXScene* s = addScene(10, "S", {setOf({start, stop})});
    dlg->editScene(s, nullptr, nullptr);
    host->clickRow(IDC_FRAMES, 0);
    // Both actions name their targets by effect id, so the 4 still means the same effect.
    host->selectCombo(IDC_ACTION, actionEntry(DMXFrame::EffectStop));
    EXPECT_EQ(dlg->frames()[0].effectIds().size(), 1) << "start to stop keeps the effects";
    host->selectCombo(IDC_ACTION, actionEntry(DMXFrame::EffectStopGroup));
    EXPECT_EQ(dlg->frames()[0].effectIds().size(), 0) << "effect ids are no group ids";
    // Row 1 was not selected, so the change of kind leaves its target 7 in place.
    EXPECT_EQ(dlg->frames()[1].effectIds().size(), 1);
}

TEST_F(SceneEditorTest, SelectEffectsListsOthersTicksTheUnionAndReplacesTargets)
{
    DMXScene* e4 = addScene(4, "Chase", {}, true);
    DMXScene* self = addScene(5, "Self", {}, true);
    DMXScene* e7 = addScene(7, "Strobe", {}, true);
    DMXScene* e8 = addScene(8, "Wave", {}, true);
    // The list holds the edited effect itself, which the dialog has to leave out: three of these
    // four are offered.
    core.effectList = {e4, self, e7, e8};
    addDevice(1, {C::Dimmer});
    self->addDevice(1);
    DMXFrame a = frameOf(DMXFrame::EffectStart);
    a.effectIds().add(4);
    DMXFrame b = frameOf(DMXFrame::EffectStart);
    b.effectIds().add(7);
    self->addFrameSet(setOf({a, b}));
    dlg->editScene(self, nullptr, nullptr);
    host->clickRow(IDC_FRAMES, 0);
    host->clickRow(IDC_FRAMES, 1, true);
    V items;
    std::vector<int> states;
    // Runs while the selection dialog is open, inside the click below. What it sees goes into
    // items and states, which are checked once the dialog has closed.
    DriverGuard g([&](CDialog&, MemoryDlgHost& h) {
        EXPECT_EQ(h.caption(), "Select Effects");
        for (int r = 0; r < h.listRowCount(MultiSelectDialog::IDC_LIST); ++r) {
            items.push_back(h.listCell(MultiSelectDialog::IDC_LIST, r, 0));
            states.push_back(h.listItemStateImage(MultiSelectDialog::IDC_LIST, r));
        }
        h.clickRowAt(MultiSelectDialog::IDC_LIST, 0, 4);   // untick Chase
        h.clickRowAt(MultiSelectDialog::IDC_LIST, 2, 4);   // tick Wave
        h.click(IDOK);
    });
    ASSERT_TRUE(host->click(IDC_SELECT_TARGETS));
    EXPECT_EQ(items, (V{"Chase", "Strobe", "Wave"}));
    // Chase is the target of one selected frame and Strobe of the other, so both start ticked.
    // Wave belongs to neither.
    EXPECT_EQ(states, (std::vector<int>{1, 1, 0}));
    for (int r : {0, 1}) {
        const vexa::VXIntegerArray& ids = dlg->frames()[size_t(r)].effectIds();
        // The result replaces the targets of both frames. With Chase unticked and Wave ticked, 7
        // and 8 remain, so frame 0 loses its 4 and both frames end up alike.
        EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{7, 8})) << r;
    }
}

TEST_F(SceneEditorTest, SelectGroupsOffersTheGroupBox)
{
    addGroup(5, "Front", false);
    addGroup(6, "Back", false);
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::EffectStopGroup)})});
    dlg->editScene(s, nullptr, nullptr);
    V items;
    DriverGuard g([&](CDialog&, MemoryDlgHost& h) {
        EXPECT_EQ(h.caption(), "Select Groups");
        for (int r = 0; r < h.listRowCount(MultiSelectDialog::IDC_LIST); ++r)
            items.push_back(h.listCell(MultiSelectDialog::IDC_LIST, r, 0));
        h.clickRowAt(MultiSelectDialog::IDC_LIST, 1, 2);
        h.click(IDOK);
    });
    host->click(IDC_SELECT_TARGETS);
    // The groups come as in the group box but without its "No Group" entry, so row 1 is Back here
    // while Back is entry 2 in that box.
    EXPECT_EQ(items, (V{"Front", "Back"}));
    ASSERT_EQ(dlg->frames()[0].effectIds().size(), 1);
    // The group's id is kept in the same array that holds effect ids for other actions. The
    // frame's action decides how the numbers are read.
    EXPECT_EQ(dlg->frames()[0].effectIds().get(0), 6);

    // Cancel changes nothing.
    DriverGuard g2([&](CDialog&, MemoryDlgHost& h) {
        // This driver replaces the first one although g is still alive. It changes the tick of
        // Front, but the Cancel after it must keep the single target 6.
        h.clickRowAt(MultiSelectDialog::IDC_LIST, 0, 2);
        h.click(IDCANCEL);
    });
    host->click(IDC_SELECT_TARGETS);
    EXPECT_EQ(dlg->frames()[0].effectIds().size(), 1);
}

TEST_F(SceneEditorTest, ShowFrameSetsTheRig)
{
    DMXDevice* a = addDevice(1, {C::Dimmer, C::Red});
    DMXDevice* b = addDevice(2, {C::Fixed, C::Dimmer});
    b->getChannel(0)->fixedValue(77);
    // The fixed value was set on the channel directly, so the device has to be told before the
    // universe carries the 77 that the checks expect.
    b->notifyChannelsChanged();
    struct Case { const char* what; DMXFrame frame; std::vector<int> a, b; };
    // The rig starts at 200 wherever it can be set. The first Fade names channel 1 of both
    // devices, so device 1 goes to 0 and 40 and device 2 to 77 and 90. The Delay has a value for
    // device 1 as well, but a Delay does not touch the rig, so the 200s stay.
    const Case cases[] = {
        {"fade: others to 0, snapshots applied", frameOf(DMXFrame::Fade, 1, {{1, 1, 40}, {2, 1, 90}}), {0, 40}, {77, 90}},
        {"effect start without snapshots darkens all but Fixed", frameOf(DMXFrame::EffectStart), {0, 0}, {77, 0}},
        {"delay leaves the rig", frameOf(DMXFrame::Delay, 1, {{1, 0, 5}}), {200, 200}, {77, 200}},
        {"snapshots of gone devices are skipped", frameOf(DMXFrame::Fade, 1, {{9, 0, 5}, {1, 0, 3}}), {3, 0}, {77, 0}},
    };
    for (const Case& c : cases) {
        for (int ch : {0, 1}) a->setChannelValue(ch, vexa::VXValue(200), 255);
        b->setChannelValue(1, vexa::VXValue(200), 255);
        core.updates.clear();
        // The frame under test is put in row 1 behind a Delay. Opening the edit selects row 0, and
        // a Delay leaves the rig alone, so what the checks see comes from the click on row 1.
        DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Delay, 1), c.frame})});
        dlg->editScene(s, nullptr, nullptr);
        host->clickRow(IDC_FRAMES, 1);
        EXPECT_EQ((std::vector<int>{a->getChannelValue(0), a->getChannelValue(1)}), c.a) << c.what;
        EXPECT_EQ((std::vector<int>{b->getChannelValue(0), b->getChannelValue(1)}), c.b) << c.what;
        EXPECT_EQ(universe->getChannelValue(b->base()), 77) << c.what << ": the Fixed channel is still sent";
        // The updates are pairs of device id and channel index, gathered since they were cleared
        // for this round.
        for (auto [dev, ch] : core.updates)
            EXPECT_FALSE(dev == 2 && ch == 0) << c.what << ": no update of the Fixed channel";
        host->click(IDCANCEL);
    }
}

TEST_F(SceneEditorTest, FadeFramesTakeTheRigAndEffectsOnlyTheirDevices)
{
    DMXDevice* a = addDevice(1, {C::Dimmer});
    DMXDevice* b = addDevice(2, {C::Dimmer});
    a->setChannelValue(0, vexa::VXValue(10), 255);
    b->setChannelValue(0, vexa::VXValue(20), 255);
    dlg->createScene(false, nullptr);
    host->click(IDC_ADD_FRAME);   // "Fade" is preselected
    ASSERT_EQ(dlg->frames().size(), 1u);
    // Both devices are lit, at 10 and 20, so the new Fade holds one value for each.
    EXPECT_EQ(dlg->frames()[0].getSnapshotCount(), 2);
    b->setChannelValue(0, vexa::VXValue(0), 255);   // the operator changes the rig
    a->setChannelValue(0, vexa::VXValue(60), 255);
    host->click(IDC_POS_TOP);                        // any button refreshes the snapshot
    // Device 2 is now at 0 and drops out of the frame: a dark channel is not stored, since showing
    // a Fade sets what it does not name to 0 anyway.
    EXPECT_EQ(dlg->frames()[0].getSnapshotCount(), 1);
    EXPECT_EQ(dlg->frames()[0].getChannelValue(1, 0, -1), 60);

    DMXScene* fx = addScene(20, "Fx", {setOf({frameOf(DMXFrame::Fade, 1, {{1, 0, 5}})})}, true);
    fx->addDevice(1);
    b->setChannelValue(0, vexa::VXValue(99), 255);
    dlg->editScene(fx, nullptr, nullptr);
    EXPECT_EQ(b->getChannelValue(0), 0) << "showing the frame set the rig";
    // Opening the edit has just darkened device 2. It is lit again so that the refresh caused by
    // the next click would pick it up if the effect's own devices did not limit it.
    b->setChannelValue(0, vexa::VXValue(99), 255);
    host->click(IDC_POS_TOP);
    EXPECT_EQ(dlg->frames()[0].getSnapshotCount(), 1) << "device 2 is not the effect's";
    EXPECT_EQ(dlg->frames()[0].getChannelValue(1, 0, -1), 5);
}

TEST_F(SceneEditorTest, MovingAndRemovingRows)
{
    std::vector<DMXFrame> fs;
    // The durations 0 to 3 serve as names for the frames, so the order can be read from the list
    // after each move.
    for (int i = 0; i < 4; ++i) fs.push_back(frameOf(DMXFrame::Delay, i));
    DMXScene* s = addScene(10, "S", {setOf(fs)});
    auto durations = [&] {
        std::vector<int> v;
        for (const DMXFrame& f : dlg->frames()) v.push_back(int(f.duration()));
        return v;
    };
    dlg->editScene(s, nullptr, nullptr);
    host->clickRow(IDC_FRAMES, 3);     // current frame 3
    host->clickRow(IDC_FRAMES, 1);
    // Rows 1 and 3 are now selected and row 3, clicked last, is current. Moving up turns 0 1 2 3
    // into 1 0 3 2.
    host->clickRow(IDC_FRAMES, 3, true);
    host->click(IDC_MOVE_UP);
    EXPECT_EQ(durations(), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(host->listSelection(IDC_FRAMES), (std::vector<int>{0, 2}));
    EXPECT_EQ(host->listCell(IDC_FRAMES, 0, 2), "1.00");
    EXPECT_EQ(dlg->currentFrame(), 2) << "the current frame moves with its frame";
    // Row 0 is now part of the selection, and there is no way up from there.
    EXPECT_FALSE(host->isEnabled(IDC_MOVE_UP));
    // Selects frame "1" alone. Moving it down trades it with "0" and makes row 1 current.
    host->clickRow(IDC_FRAMES, 0);
    host->click(IDC_MOVE_DOWN);
    EXPECT_EQ(durations(), (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(dlg->currentFrame(), 1);

    // A current frame that is not selected stays on its own frame.
    host->clickRow(IDC_FRAMES, 3);     // current: frame "2"
    // Changes the selection without a click, so the current frame stays on row 3 while row 1
    // becomes the one selected row.
    host->listSelect(IDC_FRAMES, 3, false);
    host->listSelect(IDC_FRAMES, 1, true);
    host->click(IDC_MOVE_UP);
    EXPECT_EQ(durations(), (std::vector<int>{1, 0, 3, 2}));
    // The move trades rows 0 and 1. Frame "2" is not among them, so the current index must stay at
    // 3 and not follow the selection.
    EXPECT_EQ(dlg->currentFrame(), 3);

    host->clickRow(IDC_FRAMES, 0);
    host->clickRow(IDC_FRAMES, 2, true);
    host->click(IDC_REMOVE);
    EXPECT_EQ(durations(), (std::vector<int>{0, 2}));
    EXPECT_EQ(host->listRowCount(IDC_FRAMES), 2);
    // Rows 0 and 2 are removed, frames "1" and "3". The current frame was row 2, so none is left
    // to be current, and with nothing selected Remove goes off.
    EXPECT_EQ(dlg->currentFrame(), -1);
    EXPECT_FALSE(host->isEnabled(IDC_REMOVE));
}

TEST_F(SceneEditorTest, SelectDevicesModeAndCancelLeavesIt)
{
    DMXDevice* a = addDevice(1, {C::Dimmer});
    DMXDevice* b = addDevice(2, {C::Dimmer});
    dlg->createScene(true, nullptr);
    EXPECT_TRUE(core.marks.empty()) << "an effect's list starts with nothing enabled";
    EXPECT_EQ(host->getText(IDC_SELECT_DEVICES), "Select devices");
    // The same button starts and ends the choice of devices, and its caption tells which of the
    // two the next click does.
    host->click(IDC_SELECT_DEVICES);
    EXPECT_EQ(core.selectMode, 1);
    EXPECT_EQ(host->getText(IDC_SELECT_DEVICES), "Finish Selecting Devices");
    // While the operator picks devices on other windows the editor is locked, Save and Cancel
    // included. The button that ends the choice has to stay on, or there would be no regular way
    // back.
    for (int id : std::vector<int>{IDOK, IDCANCEL, IDC_NAME, IDC_FRAMES, IDC_ADD_FRAME, IDC_GROUP})
        EXPECT_FALSE(host->isEnabled(id)) << id;
    EXPECT_TRUE(host->isEnabled(IDC_SELECT_DEVICES));
    core.marks = {b, a};   // the operator clicks two device windows
    host->click(IDC_SELECT_DEVICES);
    EXPECT_EQ(core.selectMode, 0);
    // The same words as before the selection, not another spelling of them.
    EXPECT_EQ(host->getText(IDC_SELECT_DEVICES), "Select devices");
    // The marks were left in the order b, a. The effect takes its devices in the order of the
    // device list, so the order of clicking does not matter.
    EXPECT_EQ(dlg->devices(), (std::vector<DMXDevice*>{a, b})) << "in list order";
    EXPECT_TRUE(host->isEnabled(IDC_ADD_FRAME));
    EXPECT_TRUE(host->isEnabled(IDCANCEL));

    host->click(IDC_SELECT_DEVICES);
    // The Cancel button is disabled at this point, so Escape must not depend on its state.
    EXPECT_TRUE(host->pressEscape());   // Escape still reaches Cancel
    EXPECT_EQ(core.selectMode, 0) << "cancel leaves select mode";
    EXPECT_FALSE(dlg->selectMode());
    EXPECT_TRUE(core.playersEnabled);
    // Both devices are marked again, although the effect being edited could have had fewer.
    // Leaving the editor gives the whole rig back to the operator.
    EXPECT_EQ(core.marks.size(), 2u) << "every device enabled again";

    dlg->createScene(true, nullptr);
    host->click(IDC_SELECT_DEVICES);
    // The first setup is still choosing devices. The new one has to end that mode and unlock the
    // controls, or the new scene would open locked.
    dlg->createScene(false, nullptr);   // a new setup leaves it as well
    EXPECT_EQ(core.selectMode, 0);
    EXPECT_TRUE(host->isEnabled(IDC_NAME));
}

TEST_F(SceneEditorTest, FinishingTheDeviceChoiceKeepsTheCurrentFadeFrame)
{
    DMXDevice* a = addDevice(1, {C::Dimmer});
    DMXDevice* b = addDevice(2, {C::Dimmer});
    DMXScene* fx = addScene(20, "Fx", {setOf({frameOf(DMXFrame::Fade, 1, {{1, 0, 50}})})}, true);
    fx->addDevice(1);
    dlg->editScene(fx, nullptr, nullptr);   // the rig now shows the frame: device 1 at 50
    host->click(IDC_SELECT_DEVICES);
    core.marks = {a, b};
    // Lit while the choice is still open, when device 2 is not yet one of the effect's.
    b->setChannelValue(0, vexa::VXValue(30), 255);
    host->click(IDC_SELECT_DEVICES);
    const DMXFrame& f = dlg->frames()[0];
    // Finishing takes the current Fade from the rig again, now with both devices. Device 1 still
    // stands at the 50 the frame put there, so its value must survive the refresh.
    EXPECT_EQ(f.getChannelValue(1, 0, -1), 50);
    EXPECT_EQ(f.getChannelValue(2, 0, -1), 30) << "taken with the devices chosen";
}

TEST_F(SceneEditorTest, SaveResetsThePlayerUnderTheLockAndFilesWhatItHolds)
{
    DMXSceneGroup* g = addGroup(5, "Front", false);
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Delay, 1)})});
    dlg->editScene(s, nullptr, nullptr);
    EXPECT_FALSE(core.playersEnabled);
    host->click(IDOK);
    // A player may still hold state for the frames the save replaces, so the core is asked to drop
    // it for exactly this scene.
    ASSERT_EQ(core.forgotten, std::vector<DMXScene*>{s});
    EXPECT_TRUE(core.forgotUnderLock);
    EXPECT_TRUE(core.playersEnabled);

    // Stands in for the colour dialog: it writes a colour that is easy to recognise and returns
    // true, as if the user had confirmed it.
    setSelectColorChooser([](COLORREF& c) { c = 0x123456; return true; });
    dlg->createScene(false, nullptr);
    host->type(IDC_NAME, "N");
    host->click(IDC_BACK_COLOR);
    EXPECT_EQ(host->backgroundColor(IDC_SAMPLE), 0x123456u);
    host->selectCombo(IDC_GROUP, 1);
    host->click(IDOK);
    // The chooser is set outside the fixture, so it is taken out here and does not answer for
    // later tests.
    setSelectColorChooser({});
    ASSERT_EQ(core.filed.size(), 1u);
    // The fake core notes the colour at the moment of filing, so a colour set afterwards would not
    // be seen here.
    EXPECT_EQ(core.filed[0].bg, 0x123456u) << "colours set before filing";
    EXPECT_EQ(core.filed[0].group, g);
    EXPECT_EQ(core.forgotten.size(), 1u) << "a new scene has no player";
    // One change for the edited scene and one for the new one.
    EXPECT_EQ(core.changes, 2);
}

TEST_F(SceneEditorTest, PlaybackStaysPausedOverSetupsUntilSaveOrCancel)
{
    DMXScene* s = addScene(10, "S", {setOf({})});
    dlg->editScene(s, nullptr, nullptr);
    // A second setup over an open one. The pause must not be counted per setup, because a single
    // Cancel has to let the players run again.
    dlg->createScene(false, nullptr);
    EXPECT_FALSE(core.playersEnabled);
    host->click(IDCANCEL);
    EXPECT_TRUE(core.playersEnabled);
    // Cancel does not file the new scene, so no one else would free it. Until the next setup it
    // can still be reached through the dialog.
    EXPECT_TRUE(dlg->ownsScene()) << "the new object stays with the dialog until the next setup";
}

// Deleting what is being edited (the core tells the editor first).
TEST_F(SceneEditorTest, DeleteWhileEditingCancelsTheEdit)
{
    struct Case { const char* what; bool effect; int kind; };   // 0 scene, 1 show cleared
    for (int kind : {0, 1}) {
        // Kept here and not in the rig's list, so that the test itself can destroy the scene in
        // the middle of the edit.
        auto owned = std::make_unique<DMXScene>();
        owned->name("Doomed");
        owned->id(33);
        owned->addFrameSet(setOf({frameOf(DMXFrame::Fade, 1, {{1, 0, 5}})}));
        DMXScene* s = owned.get();
        dlg->editScene(s, nullptr, nullptr);
        ASSERT_TRUE(dlg->editing());
        if (kind == 0)
            dlg->sceneDeleted(s);
        else
            dlg->showCleared();
        // From here on the dialog must not hold s in any form, since the pointer leads to freed
        // memory. Both ways of telling it have to clear it.
        owned.reset();   // the core deletes it
        EXPECT_FALSE(dlg->editing());
        EXPECT_EQ(dlg->scene(), nullptr);
        EXPECT_FALSE(host->isDialogVisible());
        EXPECT_TRUE(core.playersEnabled);
        // Late events from the window touch nothing.
        host->showDialog(true);
        // With no scene set, Save, a row click and a change of sequence have to return early. Each
        // of them would otherwise reach for the scene or its frames.
        host->click(IDOK);
        host->clickRow(IDC_FRAMES, 0);
        host->selectCombo(IDC_SEQUENCE, 0);
        host->showDialog(false);
    }

    // Another scene going leaves the edit alone.
    DMXScene* kept = addScene(10, "Kept", {setOf({})});
    // Never part of the edit, so the dialog has to compare pointers and not cancel for just any
    // scene that goes.
    DMXScene other;
    dlg->editScene(kept, nullptr, nullptr);
    dlg->sceneDeleted(&other);
    EXPECT_TRUE(dlg->editing());
    host->click(IDCANCEL);
}

TEST_F(SceneEditorTest, GroupAndDeviceDeletedWhileEditing)
{
    DMXSceneGroup* front = addGroup(5, "Front", false);
    DMXSceneGroup* back = addGroup(6, "Back", false);
    DMXScene* src = addScene(10, "Source", {setOf({})});
    front->add(src);
    dlg->cloneScene(src, nullptr);
    host->selectCombo(IDC_GROUP, 2);
    // The dialog hears of it while the group is still alive. Only after that is the group taken
    // from the core's list and destroyed.
    dlg->groupDeleted(front);
    core.sceneGroups = {back};
    front->remove(src);
    // Front was added first, so it is the element at begin().
    groups.erase(groups.begin());   // the core deletes it
    EXPECT_EQ(comboItems(IDC_GROUP), (V{"No Group", "Back"}));
    // Back moves from entry 2 to entry 1. The choice has to follow the group and not the index,
    // which no longer exists in the shorter list.
    EXPECT_EQ(host->comboSelection(IDC_GROUP), 1) << "Back stays chosen";
    host->click(IDOK);
    EXPECT_EQ(core.filed.back().group, back);

    dlg->cloneScene(src, nullptr);
    // Entry 1 is Back now that Front is gone, so this time the deleted group is the chosen one.
    host->selectCombo(IDC_GROUP, 1);
    dlg->groupDeleted(back);
    EXPECT_EQ(host->comboSelection(IDC_GROUP), 0) << "the chosen group went: No Group";
    host->click(IDOK);
    EXPECT_EQ(core.filed.back().group, nullptr);

    DMXDevice* a = addDevice(1, {C::Dimmer});
    DMXDevice* b = addDevice(2, {C::Dimmer});
    DMXScene* fx = addScene(20, "Fx", {setOf({})}, true);
    fx->addDevice(1);
    fx->addDevice(2);
    dlg->editScene(fx, nullptr, nullptr);
    dlg->deviceDeleted(a);
    // Comes after the dialog was told, since it still had the device among the effect's devices.
    DMXDevice::remove(a);
    EXPECT_EQ(dlg->devices(), std::vector<DMXDevice*>{b});
    host->click(IDOK);
    // The scene had two devices when the edit opened. The save writes the dialog's list, so the
    // deleted one is dropped from the scene as well.
    EXPECT_EQ(fx->getDeviceCount(), 1);
    EXPECT_EQ(fx->getDevice(0), 2);
}

// A device removed while its scene is being edited: the edit loses its steps
// as the show does, in every sequence, so the save does not bring them back.
TEST_F(SceneEditorTest, ADeviceDeletedWhileEditingTakesItsStepsOutOfTheEdit)
{
    DMXDevice* a = addDevice(1, {C::Dimmer});
    addDevice(2, {C::Dimmer});
    // Used in the start, the first body part and the end, so one loop can check that device 1 went
    // and device 2 stayed in all three.
    const DMXFrame both = frameOf(DMXFrame::Fade, 1, {{1, 0, 200}, {2, 0, 90}});
    DMXScene* s = addScene(10, "S", {setOf({both}), setOf({frameOf(DMXFrame::Fade, 1, {{1, 0, 5}})})}, false, {both},
                           {both});
    dlg->editScene(s, nullptr, nullptr);
    dlg->deviceDeleted(a);
    DMXDevice::remove(a);
    // The save writes the dialog's copy over the scene. Steps of device 1 left in that copy would
    // come back here, even in sequences that were never shown.
    host->click(IDOK);
    ASSERT_EQ(s->getFrameSetCount(), 2);
    // The casts give the list one element type, so the three sets can be walked in a single loop.
    for (const DMXFrameSet* set : {static_cast<const DMXFrameSet*>(s->getStartFrameSet()),
                                   static_cast<const DMXFrameSet*>(s->getFrameSet(0)),
                                   static_cast<const DMXFrameSet*>(s->getEndFrameSet())}) {
        ASSERT_EQ(set->getFrameCount(), 1);
        const DMXFrame* f = set->getFrame(0);
        EXPECT_EQ(f->getSnapshotCount(), 1);
        // The third argument is the answer for a channel the frame has no value for, so -1 means
        // the step is gone and not that it is at 0.
        EXPECT_EQ(f->getChannelValue(1, 0, -1), -1);
        EXPECT_EQ(f->getChannelValue(2, 0, -1), 90);
    }
    // The second part had a value for device 1 alone. The frame itself stays, with no values left,
    // so the timing of the sequence does not change.
    EXPECT_EQ(s->getFrameSet(1)->getFrame(0)->getSnapshotCount(), 0);
}
