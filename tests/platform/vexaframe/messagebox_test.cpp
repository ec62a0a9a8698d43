// Message boxes: escaping of names, the test responder and a real box.
#include "platform/vexaframe/HtmlMessageBox.h"
#include "tests/ui/BoxAnswerer.h"
#include "tests/ui/QtTestEnv.h"
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Checks message boxes at three depths: htmlEscape by itself, HtmlMessageBox answered by an
// installed responder, and real modal boxes worked from inside their own event loop. A real box
// blocks its caller until it is answered, so the answer is arranged before the call, by a zero
// timer or a BoxAnswerer. Results are compared as ID codes, to which the Qt buttons are mapped.
// The responder stays installed between calls, so the test that sets it also clears it, or the
// later tests would get no window.
TEST(HtmlMessageBox, EscapesMarkupInNames)
{
    struct Case { const char* in; const char* out; };
    // Each character is replaced once: the ampersand of a freshly written &lt; must not be escaped
    // again.
    const Case cases[] = {
        {"Spot 1", "Spot 1"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"a&b", "a&amp;b"},
        {"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlEscape(c.in), c.out);
}

TEST(HtmlMessageBox, AResponderAnswersWithoutAWindow)
{
    vexa::VXString seen;
    unsigned seenType = 0;
    // The lambda holds references to this test's locals, so it must not stay installed after the
    // test returns.
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned type) {
        seen = html;
        seenType = type;
        return IDNO;
    });
    // Only the name passes through htmlEscape. The bold tags are the caller's own markup and must
    // arrive unchanged.
    EXPECT_EQ(HtmlMessageBox("Remove device <b>" + htmlEscape("<Par>") + "</b>?", 36, 0, 10.0), IDNO);
    setHtmlMessageBoxResponder({});
    EXPECT_EQ(seen, "Remove device <b>&lt;Par&gt;</b>?");
    EXPECT_EQ(seenType, 36u);
}

TEST(HtmlMessageBox, ShowsRichTextAndReturnsTheButton)
{
    qtTestApp();
    QString shown;
    bool bold = false;
    // The timer fires once the box runs its event loop, while HtmlMessageBox is still waiting
    // below, so the captured locals are alive.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        bold = box->textFormat() == Qt::RichText;
        box->button(QMessageBox::Yes)->click();
    });
    int r = HtmlMessageBox("Save device <b>" + htmlEscape("A&B") + "</b> as a device template?", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(r, IDYES);
    EXPECT_TRUE(bold);
    EXPECT_TRUE(shown.contains("<b>A&amp;B</b>"));
}

TEST(HtmlMessageBox, SaveQuestionCancelsOnEscapeAndTheCloseBox)
{
    qtTestApp();
    struct Case {
        BoxAnswerer::Step step;
        int result;
    };
    // Leaving the question unanswered must count as neither save nor discard, hence IDCANCEL for
    // both ways of closing. Discard comes back as IDNO and Save as IDYES.
    const Case cases[] = {
        {{"changes", BoxAnswerer::Answer::Escape}, IDCANCEL},
        {{"changes", BoxAnswerer::Answer::CloseBox}, IDCANCEL},
        {{"changes", BoxAnswerer::Answer::Button, QMessageBox::Discard}, IDNO},
        {{"changes", BoxAnswerer::Answer::Button, QMessageBox::Save}, IDYES},
    };
    for (const Case& c : cases) {
        BoxAnswerer user({c.step});
        int r = 0;
        user.run([&] { r = HtmlMessageBox("Unsaved changes", MB_SAVEDISCARDCANCEL | MB_ICONQUESTION); });
        EXPECT_TRUE(user.allAnswered());
        EXPECT_EQ(r, c.result);
    }
}

// Enter presses the default button: the first one unless MB_DEFBUTTONn names
// another, so a question whose Yes does harm can have Enter answer No.
TEST(HtmlMessageBox, EnterPressesTheButtonTheTypeNames)
{
    qtTestApp();
    struct Case {
        unsigned type;
        int result;
    };
    // The number in MB_DEFBUTTONn counts the buttons in the order of the type: for MB_YESNOCANCEL
    // the second is No and the third Cancel. The row with an icon shows that the icon bits do not
    // disturb the choice.
    const Case cases[] = {
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_SAVEDISCARDCANCEL, IDYES},
        {MB_SAVEDISCARDCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_OK | MB_DEFBUTTON3, IDOK},   // no third button: the first
    };
    for (const Case& c : cases) {
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // The key goes to the box and not to a chosen button, so the box's own default decides
            // the answer.
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(HtmlMessageBox("Go on?", c.type), c.result) << std::hex << c.type;
    }
}

TEST(HtmlMessageBox, OpensCentredOverItsWindow)
{
    qtTestApp();
    QWidget top;
    top.setGeometry(60, 40, 500, 360);
    auto* child = new QLabel("inner", &top);
    // The label sits far from the middle, so centring on it would show: its centre is about (425,
    // 310) inside the window against (250, 180), which is 305 pixels by manhattanLength where 4
    // are allowed.
    child->setGeometry(400, 300, 50, 20);
    top.show();
    // Given a widget inside the window, and given none while the window is active.
    for (QWidget* parent : {static_cast<QWidget*>(child), static_cast<QWidget*>(nullptr)}) {
        top.activateWindow();
        // With no parent given, the box has only the active window to go by, so activation must be
        // complete before it opens.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
        BoxAnswerer user({{"Exit", BoxAnswerer::Answer::Escape}});
        user.run([&] { HtmlMessageBox("Exit program?", MB_YESNO | MB_ICONQUESTION, 0, 10.0, parent); });
        ASSERT_EQ(user.seen().size(), 1u);
        EXPECT_TRUE(user.seen()[0].hadOwner);
        EXPECT_LE((user.seen()[0].centre - top.frameGeometry().center()).manhattanLength(), 4)
            << user.seen()[0].centre.x() << "," << user.seen()[0].centre.y();
    }
}
