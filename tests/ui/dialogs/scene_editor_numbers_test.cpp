// The scene editor's number fields: Save and "Add Frame" refuse text that is
// no number with a notice naming the field, and keep the dialog and the
// frames as they were; a duration being typed never turns into 0.00.
#include "SceneEditorTestRig.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "ui/dialogs/SceneEditorRules.h"

using namespace scene_editor;

namespace {

// Collects the HTML of each message box in notices, so a test can read what the user was told and
// count the refusals. The responder answers IDOK at once, so no test waits on a box.
class SceneEditorNumbers : public SceneEditorTest {
protected:
    void SetUp() override
    {
        SceneEditorTest::SetUp();
        setHtmlMessageBoxResponder([this](const vexa::VXString& html, unsigned) {
            notices.push_back(html);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The responder holds this and writes to notices, so it is taken out before the fixture
        // goes. Left in place, a box raised by a later test would write into a destroyed vector.
        setHtmlMessageBoxResponder({});
        SceneEditorTest::TearDown();
    }
    std::vector<vexa::VXString> notices;
};

TEST(SceneEditorNumberRules, WhatEachFieldTakes)
{
    struct Case {
        const NumberField& field;
        const char* text;
        bool ok;
    };
    // This test needs entry 0 of the table to be a whole-number count. That is why "99999999999"
    // is refused here: it is past 2147483647, the top of a 32-bit int.
    const NumberField& loops = kNumberFields[0];
    // For a duration, blanks around the number and a comma as decimal mark are fine and zero is
    // allowed. A sign below zero, "inf" and a trailing unit as in "1.5s" are refused, as is an
    // empty field.
    const Case cases[] = {
        {kDurationField, "0.25", true}, {kDurationField, " 3 ", true},  {kDurationField, "2,5", true},
        {kDurationField, "0", true},    {kDurationField, "abc", false}, {kDurationField, "", false},
        {kDurationField, "-1", false},  {kDurationField, "inf", false}, {kDurationField, "1.5s", false},
        {loops, "0", true},             {loops, "12", true},            {loops, "", false},
        {loops, "x", false},            {loops, "-2", false},           {loops, "99999999999", false},
    };
    for (const Case& c : cases) {
        const vexa::VXString problem = numberFieldProblem(c.field, c.text);
        EXPECT_EQ(problem.empty(), c.ok) << c.field.label << " '" << c.text << "'";
        // An empty result means the text is accepted. Otherwise the message has to begin with the
        // label in bold, hence position 0 and not just any match.
        if (!c.ok) EXPECT_EQ(problem.find(vexa::VXString("<b>") + c.field.label + "</b>"), 0u) << problem;
    }
    // The typed text is quoted back inside HTML, so its markup must arrive escaped and not be
    // rendered as a tag.
    EXPECT_NE(numberFieldProblem(kDurationField, "<b>").find("&lt;b&gt;"), std::string::npos);
}

TEST_F(SceneEditorNumbers, SaveRefusesTextThatIsNoNumberAndNamesTheField)
{
    struct Case {
        int id;
        const char* text;
        const char* named;
    };
    const Case cases[] = {
        {IDC_DURATION, "abc", "Duration"},
        {IDC_LOOPS, "", "Main Sequence Loop Count"},
        {IDC_SEQUENCE_LOOPS, "", "Loops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        notices.clear();
        DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Fade, 4)})});
        dlg->editScene(s, nullptr, nullptr);   // row 0 selected: its duration is shown
        host->type(c.id, c.text);
        host->click(IDOK);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(vexa::VXString("<b>") + c.named + "</b>"), std::string::npos) << notices[0];
        EXPECT_TRUE(dlg->editing());
        EXPECT_EQ(core.changes, 0);
        // The dialog edits its own copy of the frames, so both the stored scene and that copy are
        // checked for the old 4 seconds.
        EXPECT_DOUBLE_EQ(s->getFrameSet(0)->getFrame(0)->duration(), 4);
        EXPECT_DOUBLE_EQ(dlg->frames()[0].duration(), 4);
        host->click(IDCANCEL);
    }
}

TEST_F(SceneEditorNumbers, AFixedDurationIsSaved)
{
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Fade, 4)})});
    dlg->editScene(s, nullptr, nullptr);
    host->type(IDC_DURATION, "abc");
    // What counts is the text in the field when Save is clicked. The earlier "abc" leaves no
    // trace, and "2,5" is stored as 2.5.
    host->type(IDC_DURATION, "2,5");
    host->click(IDOK);
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(dlg->editing());
    EXPECT_DOUBLE_EQ(s->getFrameSet(0)->getFrame(0)->duration(), 2.5);
}

TEST_F(SceneEditorNumbers, AddFrameRefusesADurationThatIsNoNumberOnlyWhereOneIsTaken)
{
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Delay, 4)})});
    dlg->editScene(s, nullptr, nullptr);
    host->type(IDC_DURATION, "abc");
    host->click(IDC_ADD_FRAME);   // a Delay takes a duration
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("<b>Duration</b>"), std::string::npos);
    EXPECT_EQ(dlg->frames().size(), 1u);
    // The test types no new duration after "abc". Save has no use for one, so the second click
    // adds its frame, taking the count from 1 to 2 while the notices stay at 1.
    host->selectCombo(IDC_ACTION, actionEntry(DMXFrame::Save));   // takes none
    host->click(IDC_ADD_FRAME);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(dlg->frames().size(), 2u);
}

TEST_F(SceneEditorNumbers, AButtonWithAnEmptyCountNamesItAndDoesNothing)
{
    DMXScene* s = addScene(10, "S", {setOf({frameOf(DMXFrame::Delay, 4)})});
    dlg->editScene(s, nullptr, nullptr);
    host->type(IDC_SEQUENCE_LOOPS, "");
    host->click(IDC_ADD_FRAME);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("<b>Loops</b>"), std::string::npos);
    EXPECT_EQ(dlg->frames().size(), 1u);
    // A duration being retyped does not stand in the way of other commands.
    host->type(IDC_SEQUENCE_LOOPS, "2");
    host->type(IDC_DURATION, "");
    // Row 0 is selected from the opening of the edit, so Remove empties the sequence. The one
    // notice counted below is still the one for the empty loop count.
    host->click(IDC_REMOVE);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(dlg->frames().empty());
}

} // namespace
