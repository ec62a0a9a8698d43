/*
 * Edits a scene or effect on a working copy while playback is paused. Each setup pauses the
 * players, clears the previous edit and ends in loadScene(), which copies the sequences into
 * m_frameSets; the sequence on view is copied once more into m_frames, whose rows run parallel to
 * the frame list. Handlers read the fields, write them to the selected frames and take the rig's
 * channel values into the current frame before they act. OnOK() rebuilds the scene from the copy
 * under the app lock, and finish() resumes playback. SceneEditorWindow keeps one dialog for reuse
 * and passes on deletions, because the dialog holds plain pointers to scenes, groups and devices.
 */
#include "ui/dialogs/EditSceneDialog.h"
#include <algorithm>
#include <memory>
#include "model/DMXChannel.h"
#include "model/DMXDevice.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "platform/vexacore/VXDouble.h"
#include "platform/vexacore/VXFlags.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "platform/vexacore/VXValueArray.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/SelectColor.h"
#include "ui/dialogs/MultiSelectDialog.h"

using namespace scene_editor;
using vexa::VXString;
using vexa::VXThreadMutexGuard;

namespace {

// The button's words before and after a selection alike.
constexpr const char* kSelectDevicesText = "Select devices";

// enableChildren() walks this table too, so a control added here is switched off during device
// selection without further code.
const DlgTemplate kTemplate{
    EditSceneDialog::IDD, "Edit Scene / Effect", 427, 237,
    {
        {-1, DlgKind::Label, "Name:", 7, 10, 22, 8},
        {IDC_NAME, DlgKind::Edit, "", 62, 7, 231, 14},
        {IDC_SAMPLE, DlgKind::ColorStatic, "Scene Button Sample", 333, 7, 87, 20, DLG_CENTER | DLG_BORDER},
        {-1, DlgKind::Label, "Main Sequence Loop Count (excludes start and end sequence)", 7, 27, 201, 8},
        {IDC_LOOPS, DlgKind::Edit, "", 214, 24, 40, 14, DLG_NUMBER},
        {IDC_LOOP_FOREVER, DlgKind::CheckBox, "Loop continuously", 261, 24, 55, 15, DLG_MULTILINE},
        {IDC_TEXT_COLOR, DlgKind::Button, "Text", 334, 31, 33, 14},
        {IDC_BACK_COLOR, DlgKind::Button, "Background", 371, 31, 50, 14},
        {-1, DlgKind::GroupBox, "Edit Sequence", 7, 44, 413, 163},
        {IDC_SEQUENCE, DlgKind::DropList, "", 17, 56, 176, 48},
        {-1, DlgKind::Label, "Loops:", 223, 58, 22, 8},
        {IDC_SEQUENCE_LOOPS, DlgKind::Edit, "", 251, 55, 40, 14, DLG_NUMBER},
        {-1, DlgKind::Label, "Frames:", 17, 75, 27, 8},
        {IDC_FRAMES, DlgKind::List, "", 72, 75, 118, 125, DLG_MULTISEL},
        {IDC_MOVE_UP, DlgKind::Button, "Move Up", 17, 88, 51, 14},
        {IDC_MOVE_DOWN, DlgKind::Button, "Move Down", 17, 103, 51, 14},
        {IDC_REMOVE, DlgKind::Button, "Remove", 17, 119, 51, 14},
        {-1, DlgKind::GroupBox, "Frame Details", 196, 75, 213, 124},
        {IDC_ADD_FRAME, DlgKind::Button, "Add Frame", 204, 89, 47, 14},
        {IDC_POS_TOP, DlgKind::Radio, "Top", 256, 91, 28, 10, DLG_GROUP},
        {IDC_POS_ABOVE, DlgKind::Radio, "Above", 287, 91, 37, 10},
        {IDC_POS_BELOW, DlgKind::Radio, "Below", 327, 91, 35, 10},
        {IDC_POS_END, DlgKind::Radio, "End", 366, 91, 28, 10},
        {-1, DlgKind::Label, "Duration:", 201, 116, 41, 8, DLG_RIGHT},
        {IDC_DURATION, DlgKind::Edit, "", 248, 114, 53, 14},
        {-1, DlgKind::Label, "Action:", 201, 135, 41, 8, DLG_RIGHT},
        {IDC_ACTION, DlgKind::DropList, "", 248, 132, 97, 44},
        {IDC_SELECT_TARGETS, DlgKind::Button, "Select...", 353, 131, 47, 14},
        {IDC_QUICK_STOP, DlgKind::CheckBox, "Quick effect stop (zero duration)", 251, 150, 124, 10},
        {IDC_WAIT, DlgKind::CheckBox, "Wait for completion", 251, 163, 78, 10},
        {-1, DlgKind::Label, "Trigger:", 201, 181, 41, 8, DLG_RIGHT},
        {IDC_TRIGGER, DlgKind::DropList, "", 248, 178, 53, 44},
        {-1, DlgKind::Label, "Devices:\n(Effects only)", 7, 214, 44, 16, DLG_MULTILINE},
        {IDC_SELECT_DEVICES, DlgKind::Button, kSelectDevicesText, 58, 216, 118, 14},
        {IDC_GROUP_LABEL, DlgKind::Label, "Group:", 186, 219, 26, 10},
        {IDC_GROUP, DlgKind::DropList, "", 219, 217, 85, 44},
        {IDOK, DlgKind::DefButton, "Save", 314, 216, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 370, 216, 50, 14},
    }};

// Turns a code into its line in a drop list: with codes {4, 7, 9}, 7 gives 1, while 5 is not
// offered and gives the fallback.
int indexOf(const std::vector<int>& codes, int code, int otherwise)
{
    auto it = std::find(codes.begin(), codes.end(), code);
    return it == codes.end() ? otherwise : int(it - codes.begin());
}

// Tells which actions show the quick stop flag; showFrame() shows the wait flag for these and for
// Sound.
bool isStopAction(int a)
{
    return a == DMXFrame::EffectStop || a == DMXFrame::EffectStopAll || a == DMXFrame::EffectStopGroup;
}

} // namespace

const DlgTemplate& EditSceneDialog::dialogResource() { return kTemplate; }

EditSceneDialog::EditSceneDialog(SceneEditorCore& core, QWidget* parent) : CDialog(kTemplate, parent), m_core(core)
{
    onNotify(IDC_NAME, DlgEvent::Changed, [this] { OnFieldChanged(); });
    // One handler takes the whole id range and sorts out the commands itself, so ids in it that
    // have no case there still cause the fields to be read.
    onCommandRange(1000, 2000, [this](int id) { OnButtonClicked(id); });
    onNotify(IDC_FRAMES, DlgEvent::ListClick, [this] { OnFrameListClick(); });
    onNotify(IDC_SEQUENCE, DlgEvent::SelChange, [this] { OnSequenceChanged(); });
    onNotify(IDC_ACTION, DlgEvent::SelChange, [this] { OnDetailChanged(); });
    onNotify(IDC_TRIGGER, DlgEvent::SelChange, [this] { OnDetailChanged(); });
    onNotify(IDC_DURATION, DlgEvent::Changed, [this] { OnDetailChanged(); });
}

EditSceneDialog::~EditSceneDialog()
{
    // A scene that was never filed belongs to the dialog. Once sceneCreate() has taken it, or when
    // an existing scene is edited, it must not be deleted here.
    if (m_ownsScene)
        delete m_scene;
}

BOOL EditSceneDialog::OnInitDialog()
{
    m_frameList.InsertColumn(0, "Action", 0, -2);
    m_frameList.InsertColumn(1, "Trigger", 0, -2);
    m_frameList.InsertColumn(2, "Duration", 0, -2);
    m_frameList.SetExtendedStyle(0x80000);
    m_insertPosition = PosEnd;
    m_detailsChanged = false;
    // No scene is set up yet, so this fills the fields with the members' initial values and
    // applies no enable rules.
    UpdateData(false);
    return TRUE;
}

// Called for both directions of UpdateData(). The enable rules are worked out again after either
// one, so they follow what was just read or written.
void EditSceneDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_NAME, m_name);
    DDX_Text(dx, IDC_LOOPS, m_loops);
    DDX_Check(dx, IDC_LOOP_FOREVER, m_loopForever);
    DDX_CBIndex(dx, IDC_SEQUENCE, m_sequenceIndex);
    DDX_Text(dx, IDC_SEQUENCE_LOOPS, m_sequenceLoops);
    DDX_Check(dx, IDC_WAIT, m_wait);
    DDX_Check(dx, IDC_QUICK_STOP, m_quickStop);
    DDX_Text(dx, IDC_DURATION, m_durationText);
    DDX_CBIndex(dx, IDC_ACTION, m_actionIndex);
    DDX_CBIndex(dx, IDC_TRIGGER, m_triggerIndex);
    // The four position buttons form one radio group that starts at IDC_POS_TOP, so a single index
    // holds the choice.
    DDX_Radio(dx, IDC_POS_TOP, m_insertPosition);
    DDX_CBIndex(dx, IDC_GROUP, m_groupIndex);
    // Colours are not read from any field; they live in the members and only need painting when
    // the window is written.
    if (!dx->m_bSaveAndValidate) {
        m_sample.SetBackgroundColor(m_bgColor);
        m_sample.SetTextColor(m_textColor);
    }
    applyEnableRules();
}

// In select mode the rules must stay out of the way, or any exchange would enable controls that
// enableChildren() has just disabled.
void EditSceneDialog::applyEnableRules()
{
    // The window exists before the first setup: no scene, no rules.
    if (m_selectMode || !m_scene)
        return;
    // With rows 2 and 4 selected out of 6 frames, first is 2, last is 4 and frameCount is 6. With
    // nothing selected both ends are -1.
    std::vector<int> rows = selectedRows();
    EnableInput in;
    in.effect = m_scene->effect();
    in.hasDevices = !m_devices.empty();
    in.nameEmpty = m_name.empty();
    in.loopForever = m_loopForever != 0;
    in.first = rows.empty() ? -1 : rows.front();
    in.last = rows.empty() ? -1 : rows.back();
    in.frameCount = int(m_frames.size());
    in.action = selectedAction();
    in.managerMode = m_core.isManagerMode();
    in.groupEntries = int(m_groups.size());
    for (auto [id, on] : enableRules(in))
        EnableControl(id, on);
}

// ---- setups ------------------------------------------------------------------

void EditSceneDialog::beginSetup()
{
    m_core.setPlayersEnabled(false);
    // Remembered so that finish() turns the players back on, and does so once even if several
    // setups ran before it.
    m_pausing = true;
}

// Drops everything the last edit left behind. The setups rely on it: loadScene() appends to
// m_devices and expects it empty.
void EditSceneDialog::reset()
{
    // The devices are not read back, since the edit they would belong to is being dropped.
    if (m_selectMode)
        leaveSelectMode(false);
    m_frames.clear();
    m_frameSets.clear();
    m_frameList.DeleteAllItems();
    m_core.enableAllDevices(true);
    if (m_ownsScene)
        delete m_scene;
    // With no scene set, the handlers return at once until the next setup has stored one.
    m_scene = nullptr;
    m_ownsScene = false;
    m_sceneWnd = nullptr;
    m_listWnd = nullptr;
    m_sourceGroup = nullptr;
    m_devices.clear();
    m_groups.clear();
    m_currentFrame = -1;
    m_detailsChanged = false;
}

// A null scene starts a new one that the dialog owns. The window is kept only for an existing
// scene, which OnOK() may have to repaint in it.
void EditSceneDialog::editScene(DMXScene* scene, SceneWnd* wnd, KestlibSceneListPanel* list)
{
    beginSetup();
    reset();
    if (scene) {
        m_scene = scene;
        m_sceneWnd = wnd;
    } else {
        m_scene = new DMXScene();
        m_ownsScene = true;
    }
    m_listWnd = list;
    loadScene();
}

void EditSceneDialog::createScene(bool effect, KestlibSceneListPanel* list)
{
    beginSetup();
    reset();
    m_scene = new DMXScene();
    m_scene->effect(effect);
    m_ownsScene = true;
    m_listWnd = list;
    loadScene();
}

// The clone is a separate scene that stays out of the show until it is saved; without a source an
// empty scene is started.
void EditSceneDialog::cloneScene(DMXScene* source, KestlibSceneListPanel* list)
{
    if (!source)
        return createScene(false, list);
    beginSetup();
    // The copy and the group are taken before reset(), which can delete the scene being edited and
    // so possibly the source itself.
    auto copy = std::make_unique<DMXScene>(*source);
    DMXSceneGroup* group = source->group();
    reset();
    // Id 0 marks a scene that is not filed yet: OnOK() hands such a scene to sceneCreate().
    copy->id(0);
    // The copy is not a member of the source's group. Clearing the pointer also lets OnOK() see a
    // difference and add it to the group chosen in the box.
    copy->group(nullptr);
    m_scene = copy.release();
    m_ownsScene = true;
    m_sourceGroup = group;   // joins it only when saved
    m_listWnd = list;
    loadScene();
}

// Keeps the effect's sequences but not its device list, which only effects carry. The group is
// dropped as well and, unlike in cloneScene(), not preselected.
void EditSceneDialog::createSceneFromEffect(DMXScene* source, KestlibSceneListPanel* list)
{
    if (!source)
        return createScene(false, list);
    beginSetup();
    // Copied before reset() for the same reason as in cloneScene().
    auto copy = std::make_unique<DMXScene>(*source);
    reset();
    copy->id(0);
    copy->effect(false);
    copy->clearDevices();
    copy->group(nullptr);
    m_scene = copy.release();
    m_ownsScene = true;
    m_listWnd = list;
    loadScene();
}

// An effect needs a device list, which a scene lacks, so it is derived from the devices that the
// scene's frames use.
void EditSceneDialog::createEffectFromScene(DMXScene* source, KestlibSceneListPanel* list)
{
    if (!source)
        return createScene(true, list);
    beginSetup();
    auto copy = std::make_unique<DMXScene>(*source);
    reset();
    copy->id(0);
    copy->effect(true);
    copy->group(nullptr);
    vexa::VXIntegerArray ids;
    // Start, main and end sequences all add to one list, so a device used only in the end sequence
    // belongs to the effect too.
    copy->getStartFrameSet()->getDeviceIdList(ids);
    copy->getEndFrameSet()->getDeviceIdList(ids);
    for (int i = 0; i < copy->getFrameSetCount(); ++i)
        copy->getFrameSet(i)->getDeviceIdList(ids);
    copy->clearDevices();
    for (int id : ids)
        copy->addDevice(id);
    m_scene = copy.release();
    m_ownsScene = true;
    m_listWnd = list;
    loadScene();
}

// Fills the working copy and the boxes from m_scene and opens the dialog on the first main
// sequence. Call it after reset() and with m_scene set.
void EditSceneDialog::loadScene()
{
    m_frames.clear();
    m_frameSets.clear();
    m_name = m_scene->name();
    m_loops = m_scene->loopcount();
    // A stored loop count of 0 means that the scene loops until it is stopped.
    m_loopForever = m_loops == 0;

    // The order is start, main sequences, end. A scene with two main sequences gives four entries:
    // 0 is the start, 1 and 2 are main, 3 is the end.
    m_frameSets.push_back(*m_scene->getStartFrameSet());
    for (int i = 0; i < m_scene->getFrameSetCount(); ++i)
        m_frameSets.push_back(*m_scene->getFrameSet(i));
    // One blank main sequence is added when there is none, so index 1 is a main sequence and not
    // the end, and showSequence() can fall back to it.
    if (m_scene->getFrameSetCount() == 0)
        m_frameSets.emplace_back();
    m_frameSets.push_back(*m_scene->getEndFrameSet());

    m_textColor = m_scene->fgColor();
    m_bgColor = m_scene->bgColor();

    const bool effect = m_scene->effect();
    m_triggerBox.ResetContent();
    m_actionBox.ResetContent();
    m_triggerCodes.clear();
    m_actionCodes.clear();
    // A clone has no group of its own yet, so the group of its source is preselected instead.
    fillGroupBox(m_scene->group() ? m_scene->group() : m_sourceGroup);

    m_sequenceBox.ResetContent();
    // Start and end are not counted: four entries pass 2.
    for (const VXString& s : sequenceNames(int(m_frameSets.size()) - 2))
        m_sequenceBox.AddString(s);

    // The code lists run parallel to the lines of the two boxes; selectedAction() and
    // selectedTrigger() turn a box index into a code through them.
    m_triggerCodes = offeredTriggers(effect);
    for (int t : m_triggerCodes)
        m_triggerBox.AddString(DMXFrame::triggerAsString(t));
    m_actionCodes = offeredActions(effect, m_core.isManagerMode());
    for (int a : m_actionCodes)
        m_actionBox.AddString(DMXFrame::actionAsString(a));

    // For an effect only its own devices are left enabled. Ids for which no device is found are
    // skipped, and as OnOK() writes the list from m_devices, they are not saved again.
    if (effect) {
        m_core.enableAllDevices(false);
        for (int i = 0; i < m_scene->getDeviceCount(); ++i)
            if (DMXDevice* d = DMXDevice::find(m_scene->getDevice(i))) {
                m_devices.push_back(d);
                m_core.enableDevice(d);
            }
    }
    m_editing = true;
    showSequence(1);
    ShowWindow(true);
}

// Keeps m_groups parallel to the box, with a null entry for "No Group" in front. For groups A and
// B, preselecting B gives index 2; a null or unlisted group gives 0.
void EditSceneDialog::fillGroupBox(DMXSceneGroup* preselect)
{
    m_groups.clear();
    m_groupBox.ResetContent();
    m_groups.push_back(nullptr);
    m_groupBox.AddString("No Group");
    for (DMXSceneGroup* g : m_core.groups(m_scene->effect())) {
        m_groups.push_back(g);
        m_groupBox.AddString(g->name());
    }
    auto it = std::find(m_groups.begin(), m_groups.end(), preselect);
    m_groupIndex = preselect && it != m_groups.end() ? int(it - m_groups.begin()) : 0;
}

// ---- sequences -----------------------------------------------------------------

void EditSceneDialog::showSequence(int index)
{
    // Replaces the rows on view without saving them, so storeSequence() has to run first if they
    // were edited.
    m_frameList.DeleteAllItems();
    m_frames.clear();
    // A box without a selection gives -1, which lands on the first main sequence.
    if (index < 0 || index >= int(m_frameSets.size()))
        index = 1;
    m_sequenceIndex = index;
    const DMXFrameSet& set = m_frameSets[size_t(index)];
    m_sequenceLoops = set.loopcount();
    // The frames are copied: changes to m_frames reach m_frameSets only through storeSequence().
    for (int i = 0; i < set.getFrameCount(); ++i)
        insertFrame(i, *set.getFrame(i));
    // The first frame is shown, which also sets the rig to it unless it is a delay. It becomes
    // current only afterwards, as in OnFrameListClick().
    if (!m_frames.empty()) {
        showFrame(0);
        m_frameList.SetItemSelected(0, true);
        m_frameList.SetSelectionMark(0);
        m_currentFrame = 0;
    } else {
        // An empty sequence has no frame to show, so the detail fields get starting values for the
        // first one to be added.
        m_actionIndex = 1;
        m_triggerIndex = 0;
        m_durationText = "0.25";
        m_currentFrame = -1;
        m_wait = FALSE;
        m_quickStop = FALSE;
    }
    UpdateData(false);
}

// Replaces the frames of one sequence in the working copy by the rows on view. The scene itself is
// not touched before OnOK().
void EditSceneDialog::storeSequence(int index)
{
    if (index < 0 || index >= int(m_frameSets.size()))
        return;
    DMXFrameSet& set = m_frameSets[size_t(index)];
    set.clearFrames();
    for (const DMXFrame& f : m_frames)
        set.addFrame(f);
    set.loopcount(m_sequenceLoops);
}

void EditSceneDialog::OnSequenceChanged()
{
    if (!m_scene)
        return;
    // Has to be read before the exchange, which overwrites m_sequenceIndex. Going from 1 to 2, the
    // rows are stored under 1 and then 2 is shown.
    const int previous = m_sequenceIndex;
    m_detailsChanged = true;
    UpdateData(true);
    const int next = m_sequenceIndex;
    // Details, then the rig's values, then the store: in another order the old sequence would be
    // stored without its last changes. The loop count read above is still the old sequence's,
    // because its field has not been refilled yet.
    applyFrameDetails();
    snapshotCurrentFrame();
    storeSequence(previous);
    showSequence(next);
    UpdateData(false);
}

void EditSceneDialog::OnFieldChanged()
{
    // Reading updates m_name and the enable rules, so that an emptied name counts at once; writing
    // back repaints the sample.
    UpdateData(true);
    UpdateData(false);
}

// ---- buttons -----------------------------------------------------------------------

void EditSceneDialog::OnButtonClicked(int id)
{
    if (!m_scene)
        return;
    if (m_selectMode) {
        // Only "Finish Selecting Devices" is usable. The device list is empty
        // until it is read back, so the current frame is refreshed after that
        // (before, it would lose every snapshot).
        if (id == IDC_SELECT_DEVICES) {
            UpdateData(true);
            leaveSelectMode(true);
            snapshotCurrentFrame();
            UpdateData(false);
        }
        return;
    }
    // A count field that is no number would stop the exchange half-way and
    // the command would act on stale fields: named and refused instead.
    if (!numbersAccepted(false))
        return;
    // Pending edits go into m_frames before the command runs. A move or removal would otherwise
    // shift the rows under them.
    UpdateData(true);
    applyFrameDetails();
    snapshotCurrentFrame();
    // Ids outside this range only cause the update above. A new command needs an id inside it as
    // well as a case below.
    if (id >= IDC_ADD_FRAME && id <= IDC_MOVE_DOWN) {
        switch (id) {
        case IDC_TEXT_COLOR: SelectColor(m_textColor, window()); break;
        case IDC_BACK_COLOR: SelectColor(m_bgColor, window()); break;
        case IDC_LOOP_FOREVER:
            // Unticking the box with a count of 0 would still mean looping forever, so the count
            // becomes 1.
            if (!m_loopForever && m_loops == 0)
                m_loops = 1;
            break;
        case IDC_SELECT_DEVICES: toggleSelectDevices(); break;
        case IDC_ADD_FRAME:
            // A frame that takes a duration is not added with one that is no number.
            if (frameDuration(selectedAction(), 1.0, true) == 0 || accepted(kDurationField, m_durationText))
                addFrame();
            break;
        case IDC_SELECT_TARGETS:
            // Kind 1 takes effects as targets and kind 2 takes groups; for other actions the
            // button does nothing.
            if (targetKind(selectedAction()) == 1)
                selectEffects();
            else if (targetKind(selectedAction()) == 2)
                selectGroups();
            break;
        case IDC_WAIT:
        case IDC_QUICK_STOP:
            // Applied at once: a later row click would show the next frame
            // over the box before anything read it.
            m_detailsChanged = true;
            applyFrameDetails();
            break;
        case IDC_REMOVE: removeFrames(); break;
        case IDC_MOVE_UP: moveFrames(true); break;
        case IDC_MOVE_DOWN: moveFrames(false); break;
        default: break;
        }
    }
    // Shows what the command changed and works out the enable rules for the new selection.
    UpdateData(false);
}

// Only enters select mode, in spite of its name; OnButtonClicked() leaves it through
// leaveSelectMode().
void EditSceneDialog::toggleSelectDevices()
{
    if (!m_scene || m_selectMode)
        return;
    m_devices.clear();
    m_core.setSelectMode(1);
    // Set before any further exchange, so that applyEnableRules() leaves the disabled controls
    // alone.
    m_selectMode = true;
    if (DlgHost* h = host())
        h->setText(IDC_SELECT_DEVICES, "Finish Selecting Devices");
    enableChildren(false);
}

// With readDevices the devices enabled at this moment become the effect's list. Without it the
// list stays empty, which suits reset() and finish(), where the edit is ending.
void EditSceneDialog::leaveSelectMode(bool readDevices)
{
    m_devices.clear();
    if (readDevices) {
        vexa::VXList<DMXDevice*> enabled;
        m_core.getEnabledDevices(enabled);
        for (auto it = enabled.iterator(false); it.hasNext();)
            m_devices.push_back(it.next());
    }
    m_core.setSelectMode(0);
    m_selectMode = false;
    if (DlgHost* h = host())
        h->setText(IDC_SELECT_DEVICES, kSelectDevicesText);
    // Enables more than the rules may allow; the caller's next UpdateData() narrows it down again.
    enableChildren(true);
}

void EditSceneDialog::enableChildren(bool enabled)
{
    // The select button is left out because it is the way back from select mode. Save and Cancel
    // are disabled with the rest.
    for (const DlgControl& c : kTemplate.controls)
        if (c.id != IDC_SELECT_DEVICES)
            EnableControl(c.id, enabled);
}

// ---- save and cancel ----------------------------------------------------------

void EditSceneDialog::OnOK()
{
    // Saving during device selection is refused, as m_devices is empty then and an effect would
    // lose its devices.
    if (!m_scene || m_selectMode)
        return;
    // A field that is no number keeps the dialog open, with a notice that
    // names it.
    if (!numbersAccepted() || !UpdateData(true))
        return;
    applyFrameDetails();
    snapshotCurrentFrame();
    // Without the tick a count of 0 would be read back as looping forever, so the lowest count
    // saved is 1.
    if (!m_loopForever && m_loops < 1)
        m_loops = 1;
    if (m_sequenceLoops < 1)
        m_sequenceLoops = 1;
    // Only the sequence on view can differ from m_frameSets; the others were stored when the user
    // switched away from them.
    storeSequence(m_sequenceIndex);

    // Group membership is changed in manager mode only. Index 0 gives the null entry, which takes
    // the scene out of its group.
    const bool manager = m_core.isManagerMode();
    DMXSceneGroup* group = nullptr;
    if (manager && m_groupIndex >= 0 && m_groupIndex < int(m_groups.size()))
        group = m_groups[size_t(m_groupIndex)];
    {
        // A player may hold one of the frame sets rebuilt here (paused or
        // not): it lets go of the scene first.
        VXThreadMutexGuard guard(m_core.appLock());
        // A scene with id 0 has not been filed, so there is nothing to forget.
        if (m_scene->id() != 0)
            m_core.forgetScene(m_scene);
        m_scene->name(m_name);
        m_scene->loopcount(m_loopForever ? 0 : m_loops);
        m_scene->clearFrameSets();
        *m_scene->getStartFrameSet() = m_frameSets.front();
        // Runs over the main sequences only: with four entries it adds 1 and 2, while 0 and 3 are
        // the start and end sets assigned separately.
        for (size_t i = 1; i + 1 < m_frameSets.size(); ++i)
            m_scene->addFrameSet(m_frameSets[i]);
        *m_scene->getEndFrameSet() = m_frameSets.back();
        // Colours, devices and group before the scene is filed: filing tells
        // the remotes about it with what it holds then.
        m_scene->fgColor(m_textColor);
        m_scene->bgColor(m_bgColor);
        m_scene->clearDevices();
        if (m_scene->effect())
            for (DMXDevice* d : m_devices)
                m_scene->addDevice(d->id());
        // An unchanged group is left alone. Otherwise the scene leaves the old group before it
        // joins the new one.
        if (manager && group != m_scene->group()) {
            if (DMXSceneGroup* old = m_scene->group())
                old->remove(m_scene);
            if (group)
                group->add(m_scene);
        }
    }
    if (m_scene->id() == 0) {
        m_core.sceneCreate(m_scene);
        // The scene has been handed over, so neither reset() nor the destructor may delete it any
        // more.
        m_ownsScene = false;
        if (m_listWnd)
            m_listWnd->onRefresh();
    }
    if (manager) {
        if (KestlibSceneListPanel* list = m_core.listPanel(m_scene->effect()))
            list->onRefresh();
        // Clearing the window skips the repaint at the end; in manager mode the list refresh takes
        // its place.
        m_sceneWnd = nullptr;
    }
    m_core.configChanged();
    finish(IDOK);
    if (m_sceneWnd)
        m_core.repaintScene(m_scene, m_sceneWnd);
}

void EditSceneDialog::OnCancel() { finish(IDCANCEL); }

// The common end of saving and cancelling. The scene pointer and the working copy stay until the
// next reset(), and m_editing tells whether they belong to an open edit.
void EditSceneDialog::finish(int result)
{
    if (m_selectMode)
        leaveSelectMode(false);
    EndDialog(result);
    // Guarded so that the players are switched on only if a setup had switched them off.
    if (m_pausing) {
        m_core.setPlayersEnabled(true);
        m_pausing = false;
    }
    m_core.enableAllDevices(true);
    m_editing = false;
}

// reset() runs even when the dialog is already closed, because it may still hold a pointer to the
// scene from the last edit.
void EditSceneDialog::cancelEdit()
{
    if (m_editing)
        finish(IDCANCEL);
    reset();
}

// ---- what goes away ----------------------------------------------------------

void EditSceneDialog::sceneDeleted(DMXScene* scene)
{
    // An owned scene is not in the show and is deleted by the dialog itself. For a filed one
    // cancelEdit() only lets go of the pointer.
    if (scene && scene == m_scene && !m_ownsScene)
        cancelEdit();
}

// Takes the group out of the box and keeps the user's choice if it was a different one.
void EditSceneDialog::groupDeleted(DMXSceneGroup* group)
{
    if (!group)
        return;
    if (m_sourceGroup == group)
        m_sourceGroup = nullptr;
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end())
        return;
    // The choice in the box may not have been read into m_groupIndex yet.
    if (m_editing && host())
        m_groupIndex = m_groupBox.GetCurSel();
    // Remembered as a pointer because erasing shifts the indices: with "No Group", A, B, C and C
    // chosen at 3, deleting A moves C to 2. If the chosen group is the one deleted, it is not
    // found again and 0 is selected.
    DMXSceneGroup* shown = m_groupIndex > 0 && m_groupIndex < int(m_groups.size()) ? m_groups[size_t(m_groupIndex)] : nullptr;
    m_groups.erase(it);
    m_groupBox.ResetContent();
    for (DMXSceneGroup* g : m_groups)
        m_groupBox.AddString(g ? g->name() : VXString("No Group"));
    auto at = std::find(m_groups.begin(), m_groups.end(), shown);
    m_groupIndex = shown && at != m_groups.end() ? int(at - m_groups.begin()) : 0;
    m_groupBox.SetCurSel(m_groupIndex);
}

// Must be called while the device still exists, since its id is read here. OnOK() reads the ids of
// all entries in m_devices, so no pointer to a deleted device may stay there.
void EditSceneDialog::deviceDeleted(DMXDevice* device)
{
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    // The edit loses its steps for it as the show does: a save must not
    // bring them back for a later device of that id.
    if (device) {
        const std::unordered_set<int> gone{device->id()};
        // Both copies are cleaned: m_frames would otherwise bring the steps back when it is next
        // stored into m_frameSets.
        for (DMXFrameSet& set : m_frameSets) set.removeDevices(gone);
        for (DMXFrame& f : m_frames) f.removeDevices(gone);
    }
    if (m_editing && m_scene && host())
        UpdateData(false);
}

void EditSceneDialog::showCleared() { cancelEdit(); }

// ---- frames --------------------------------------------------------------------------

int EditSceneDialog::selectedAction() const
{
    // Gives -1 when the box has no valid selection; applyFrameDetails() then keeps each frame's
    // own action and addFrame() uses Fade.
    return m_actionIndex >= 0 && m_actionIndex < int(m_actionCodes.size()) ? m_actionCodes[size_t(m_actionIndex)] : -1;
}

int EditSceneDialog::selectedTrigger() const
{
    return m_triggerIndex >= 0 && m_triggerIndex < int(m_triggerCodes.size()) ? m_triggerCodes[size_t(m_triggerIndex)] : -1;
}

// Gives -1 for text that cannot be used. applyFrameDetails() then leaves the durations as they
// are, and addFrame() raises it to 0.
double EditSceneDialog::typedDuration() const
{
    // A negative time would run the player backwards; text that is no
    // number ("abc", a field being retyped) must not become 0.00.
    double v = 0;
    return parseSeconds(m_durationText, v) ? v : -1.0;
}

// Checks the text in the controls, not the members, so it can run before UpdateData(). It stops at
// the first bad field, so only one notice appears.
bool EditSceneDialog::numbersAccepted(bool withDuration)
{
    DlgHost* h = host();
    if (!h) return true;
    for (const NumberField& f : kNumberFields) {
        // A missing or disabled field cannot be corrected by the user and must not block the
        // command. Fields in seconds are skipped unless the caller asks for them.
        if ((f.seconds && !withDuration) || !h->hasControl(f.id) || !h->isEnabled(f.id)) continue;
        if (!accepted(f, h->getText(f.id))) return false;
    }
    return true;
}

bool EditSceneDialog::accepted(const NumberField& field, const vexa::VXString& text)
{
    const vexa::VXString problem = numberFieldProblem(field, text);
    if (problem.empty()) return true;
    HtmlMessageBox(problem, MB_OK | MB_ICONWARNING, 0, 10.0, window());
    return false;
}

// Rows beyond m_frames are dropped, so callers can index m_frames with the result without a check
// of their own.
std::vector<int> EditSceneDialog::selectedRows() const
{
    std::vector<int> rows;
    for (int r : m_frameList.selectedRows())
        if (r >= 0 && r < int(m_frames.size()))
            rows.push_back(r);
    return rows;
}

void EditSceneDialog::updateFrameRow(int row, const DMXFrame& frame)
{
    m_frameList.SetItemText(row, 0, frame.actionAsString());
    m_frameList.SetItemText(row, 1, frame.triggerAsString());
    m_frameList.SetItemText(row, 2, frame.durationAsString());
    m_frameList.SetColumnWidth(0, -2);
}

// Inserts into m_frames and the list together to keep their rows parallel. The row is clamped:
// with 3 frames, 7 becomes 3 and appends, -1 becomes 0.
void EditSceneDialog::insertFrame(int row, const DMXFrame& frame)
{
    row = std::clamp(row, 0, int(m_frames.size()));
    m_frames.insert(m_frames.begin() + row, frame);
    m_frameList.InsertItem(row, "");
    updateFrameRow(row, frame);
}

int EditSceneDialog::insertPosition() const { return insertRow(m_insertPosition, selectedRows(), int(m_frames.size())); }

// Fills the detail fields from a frame and sets the rig to it. It does not change m_currentFrame;
// callers do that afterwards.
void EditSceneDialog::showFrame(int row)
{
    if (row < 0 || row >= int(m_frames.size()))
        return;
    const DMXFrame& f = m_frames[size_t(row)];
    const int a = f.action();
    m_durationText = f.durationAsString();
    // A flag is shown only for actions that use it, so a value left in a frame of another action
    // does not tick the box.
    m_wait = (isStopAction(a) || a == DMXFrame::Sound) && f.waitForEffectCompletion();
    m_quickStop = isStopAction(a) && f.quickEffectStop();
    m_actionIndex = indexOf(m_actionCodes, a, 1);
    m_triggerIndex = indexOf(m_triggerCodes, f.trigger(), 0);
    UpdateData(false);
    // A delay leaves the rig as it stands.
    if (a != DMXFrame::Delay)
        setRigToFrame(f);
}

// Works in two passes under the app lock: channels the frame says nothing about go to 0, then the
// frame's own values are set. Changed channels are collected, and their windows are updated once
// the lock is released.
void EditSceneDialog::setRigToFrame(const DMXFrame& frame)
{
    std::vector<std::pair<DMXDevice*, int>> changed;
    {
        VXThreadMutexGuard guard(m_core.appLock());
        const int master = m_core.grandMaster();
        // A channel number beyond the device's count is treated as not fixed.
        auto fixed = [](DMXDevice* d, int c) {
            const DMXChannel* ch = c < d->getChannelCount() ? d->getChannel(c) : nullptr;
            return ch && ch->type() == DMXChannel::Fixed;
        };
        for (auto u = DMXUniverse::iterator(); u.hasNext();) {
            for (auto it = u.next()->devices(); it.hasNext();) {
                DMXDevice* d = it.next();
                const int n = d->getChannelCount(false);
                // A channel at 200 with no value in the frame is set to 0. If the frame holds a
                // value for it, even 0, it is left to the second pass; a channel already at 0
                // needs no change.
                for (int c = 0; c < n; ++c) {
                    // A Fixed channel keeps its fixed value whatever the frame says.
                    if (fixed(d, c) || d->getChannelValue(c) <= 0 || frame.getChannelValue(d->id(), c, -1) >= 0)
                        continue;
                    d->setChannelValue(c, vexa::VXValue(0), master);
                    changed.emplace_back(d, c);
                }
            }
        }
        for (int i = 0; i < frame.getSnapshotCount(); ++i) {
            const DMXChannelSnapshot* s = frame.getSnapshot(i);
            DMXDevice* d = DMXDevice::find(s->deviceId());
            // A snapshot can name a device that is no longer there; it is skipped.
            if (!d || fixed(d, s->channel()))
                continue;
            d->setChannelValue(s->channel(), s->value(), master);
            changed.emplace_back(d, s->channel());
        }
    }
    for (auto [d, c] : changed)
        m_core.deviceUpdateWindows(d, c);
}

// Writes the detail fields to all selected frames, but only after a detail was changed. Without
// that condition, selecting several rows and pressing a button would make them all alike.
void EditSceneDialog::applyFrameDetails()
{
    if (m_detailsChanged) {
        const int action = selectedAction();
        const int trigger = selectedTrigger();
        const double typed = typedDuration();
        for (int r : selectedRows()) {
            DMXFrame& f = m_frames[size_t(r)];
            const int a = action >= 0 ? action : f.action();
            // Effect ids mean nothing as group ids, and the reverse.
            if (targetKind(f.action()) != targetKind(a))
                f.effectIds().clear();
            // Set only now, because the comparison above needs the frame's old action.
            f.action(a);
            if (trigger >= 0)
                f.trigger(trigger);
            f.waitForEffectCompletion(m_wait != 0);
            f.quickEffectStop(m_quickStop != 0);
            // A duration that cannot be read leaves the frame's own in place, while the other
            // details are still applied.
            if (typed >= 0)
                f.duration(frameDuration(a, typed, false));
            updateFrameRow(r, f);
        }
    }
    m_detailsChanged = false;
}

// Stores the rig's present channel values in the current frame, which is how changes made on the
// devices get into it. Only Fade frames take them, and an effect's frame is limited to the devices
// in m_devices.
void EditSceneDialog::snapshotCurrentFrame()
{
    if (m_currentFrame < 0 || m_currentFrame >= int(m_frames.size()) || !m_scene)
        return;
    DMXFrame& f = m_frames[size_t(m_currentFrame)];
    if (f.action() != DMXFrame::Fade)
        return;
    VXThreadMutexGuard guard(m_core.appLock());
    if (m_scene->effect()) {
        vexa::VXList<DMXDevice*> list;
        for (DMXDevice* d : m_devices)
            list.add(d, true);
        auto it = list.iterator(false);
        f.takeDeviceSnapshot(it, true);
    } else {
        f.takeDeviceSnapshot();
    }
}

void EditSceneDialog::OnFrameListClick()
{
    if (!m_scene)
        return;
    // Must come before showFrame(), which sets the rig to the new row: the frame being left would
    // otherwise be stored with the values of the next one.
    snapshotCurrentFrame();
    std::vector<int> rows = selectedRows();
    // The row clicked (the mark) when it is selected, else the first selected.
    int mark = m_frameList.GetSelectionMark();
    // With rows 1 and 3 selected, a mark on 3 gives 3; a mark on 2, which is not selected, gives
    // 1. With no selection the result is -1.
    int row = std::find(rows.begin(), rows.end(), mark) != rows.end() ? mark : rows.empty() ? -1 : rows.front();
    if (row < 0) {
        // No frame is current now, so later changes on the rig are not written into any.
        m_currentFrame = -1;
        UpdateData(true);
    } else {
        showFrame(row);
        m_currentFrame = row;
    }
}

void EditSceneDialog::OnDetailChanged()
{
    if (!m_scene)
        return;
    // Marks the details as changed so that applyFrameDetails() acts on the selected rows right
    // away.
    m_detailsChanged = true;
    UpdateData(true);
    applyFrameDetails();
    UpdateData(false);
}

// Builds a frame from the detail fields and, for a Fade, from the rig's present state, then makes
// it the current and only selected row.
void EditSceneDialog::addFrame()
{
    DMXFrame f;
    // Worked out first, because it depends on the selection, which is changed further down.
    const int row = insertPosition();
    int a = selectedAction();
    if (a < 0)
        a = DMXFrame::Fade;
    if (a == DMXFrame::Fade) {
        VXThreadMutexGuard guard(m_core.appLock());
        f.takeDeviceSnapshot();
    }
    f.action(a);
    if (selectedTrigger() >= 0)
        f.trigger(selectedTrigger());
    f.waitForEffectCompletion(m_wait != 0);
    f.quickEffectStop(m_quickStop != 0);
    // Unreadable text gives -1 and is raised to 0 here. OnButtonClicked() has already refused such
    // text for actions that take a duration.
    f.duration(frameDuration(a, std::max(typedDuration(), 0.0), true));
    insertFrame(row, f);
    // The old selection is cleared so that the next detail change applies to the new frame alone.
    for (int r : m_frameList.selectedRows())
        m_frameList.SetItemSelected(r, false);
    m_frameList.SetItemSelected(row, true);
    m_frameList.SetSelectionMark(row);
    // The new frame already holds the details, so there is nothing left to apply.
    m_detailsChanged = false;
    m_currentFrame = row;
}

void EditSceneDialog::removeFrames()
{
    // The selection is read again after each removal because the rows move up: with 1 and 3
    // selected, removing 1 turns 3 into 2.
    for (std::vector<int> rows = selectedRows(); !rows.empty(); rows = selectedRows()) {
        m_frameList.DeleteItem(rows.front());
        m_frames.erase(m_frames.begin() + rows.front());
    }
    // Cleared so that the next snapshot does not go into a frame that has moved into the old
    // place.
    m_currentFrame = -1;
}

// Moves the selected frames by way of moveSelected() and brings the list rows, the selection and
// the current frame in line with the new order.
void EditSceneDialog::moveFrames(bool up)
{
    const int n = int(m_frames.size());
    std::vector<bool> selected(static_cast<size_t>(n), false);
    for (int r : selectedRows())
        selected[size_t(r)] = true;
    // Where every frame goes, so the current frame follows its own frame
    // (a neighbour would otherwise take its snapshot).
    std::vector<int> where(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        where[size_t(i)] = i;
    // The second move needs the selection as it was before, and the first one works on the flags
    // in selected.
    std::vector<bool> marks = selected;
    if (!moveSelected(m_frames, selected, up))
        return;
    // Repeats the move on the row numbers. With four frames and row 2 moved up, where becomes {0,
    // 2, 1, 3}; a current frame of 2 is found at 1.
    moveSelected(where, marks, up);
    // Compared against a copy, since m_currentFrame changes inside the loop and could otherwise
    // match a second time.
    const int current = m_currentFrame;
    for (int i = 0; i < n; ++i) {
        updateFrameRow(i, m_frames[size_t(i)]);
        m_frameList.SetItemSelected(i, selected[size_t(i)]);
        if (current >= 0 && where[size_t(i)] == current)
            m_currentFrame = i;
    }
}

// ---- frame targets ------------------------------------------------------------------

void EditSceneDialog::chooseTargets(const char* title, const char* prompt, const std::vector<int>& ids,
                                    const std::vector<VXString>& names)
{
    // ids and names run parallel, and a tick's position stands for the id at that position.
    // Targets that the selected frames already have start out ticked.
    const std::vector<int> rows = selectedRows();
    const std::vector<int> current = targetUnion(m_frames, rows);
    vexa::VXStringArray items;
    vexa::VXFlags ticks(int(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        items.add(names[i]);
        ticks.setBit(int(i), std::find(current.begin(), current.end(), ids[i]) != current.end());
    }
    MultiSelectDialog dlg(title, prompt, window());
    dlg.setItems(items, ticks);
    // Cancelling leaves the targets of the frames as they were.
    if (dlg.DoModal() != IDOK)
        return;
    dlg.getFlags(ticks);
    vexa::VXIntegerArray chosen;
    for (size_t i = 0; i < ids.size(); ++i)
        if (ticks.getBit(int(i)))
            chosen.add(ids[i]);
    // Each selected frame gets the same list in place of its own: with 5 and 8 ticked and rows 2
    // and 4 selected, both frames end up with 5 and 8.
    for (int r : rows)
        m_frames[size_t(r)].effectIds() = chosen;
}

void EditSceneDialog::selectEffects()
{
    std::vector<int> ids;
    std::vector<VXString> names;
    for (DMXScene* e : m_core.effects())
        if (e && e != m_scene) {
            ids.push_back(e->id());
            names.push_back(e->name());
        }
    chooseTargets("Select Effects", "Please select the effects for the current frame", ids, names);
}

void EditSceneDialog::selectGroups()
{
    std::vector<int> ids;
    std::vector<VXString> names;
    // Starts at 1 because entry 0 is the null "No Group" entry, which has no id or name to read.
    for (size_t i = 1; i < m_groups.size(); ++i) {
        ids.push_back(m_groups[i]->id());
        names.push_back(m_groups[i]->name());
    }
    chooseTargets("Select Groups", "Please select the groups for the current frame", ids, names);
}

// ---- the application's editor ------------------------------------------------

SceneEditorWindow::SceneEditorWindow(std::unique_ptr<SceneEditorCore> core, QWidget* owner)
    : m_core(std::move(core)), m_owner(owner)
{
}

SceneEditorWindow::~SceneEditorWindow()
{
    // Shut-down: whatever is open is dropped and playback not left paused.
    if (m_dialog && m_dialog->editing())
        m_dialog->showCleared();
    // The dialog holds a reference to *m_core, so it is destroyed while the core still exists.
    m_dialog.reset();
}

// The dialog is created on first use and then reused; each setup clears what the previous edit
// left. A null scene is allowed, as the setups then start a new one.
void SceneEditorWindow::open(Op op, DMXScene* scene, bool effect, SceneWnd* wnd, KestlibSceneListPanel* list)
{
    if (!m_dialog) {
        m_dialog = std::make_unique<EditSceneDialog>(*m_core, m_owner);
        m_dialog->Create();
    }
    switch (op) {
    case Edit: m_dialog->editScene(scene, wnd, list); break;
    case Create: m_dialog->createScene(effect, list); break;
    case Clone: m_dialog->cloneScene(scene, list); break;
    case SceneFromEffect: m_dialog->createSceneFromEffect(scene, list); break;
    case EffectFromScene: m_dialog->createEffectFromScene(scene, list); break;
    }
    m_dialog->ShowWindow(true);
}

// Passed on even when no edit is open, because a closed dialog still holds the pointers of its
// last edit. Without a dialog there is nothing to drop.
void SceneEditorWindow::sceneDeleted(DMXScene* scene) { if (m_dialog) m_dialog->sceneDeleted(scene); }
void SceneEditorWindow::groupDeleted(DMXSceneGroup* group) { if (m_dialog) m_dialog->groupDeleted(group); }
void SceneEditorWindow::deviceDeleted(DMXDevice* device) { if (m_dialog) m_dialog->deviceDeleted(device); }
void SceneEditorWindow::showCleared() { if (m_dialog) m_dialog->showCleared(); }
