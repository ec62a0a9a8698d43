/*
 * Asks the user a question in a modal box and turns the pressed button into an ID code. The
 * resource overload only finds the text and passes it to the HTML overload, which tries three ways
 * in turn: cancel at once if the program is ending, let an installed responder answer, or build
 * and run a real box. The responder is the one piece of shared state; a mutex guards it while it
 * is set or copied, but not while it runs.
 */
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/CVexaApp.h"
#include <algorithm>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <mutex>
#include <vector>

namespace {
std::mutex g_responderMutex;
HtmlMessageBoxResponder g_responder;

// The window the box belongs to: the caller's, else the one the user works in.
QWidget* ownerWindow(QWidget* parent)
{
    QWidget* w = parent ? parent->window() : nullptr;
    if (!w) w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    // Only a missing window moves the search on to the next candidate. A hidden one ends it, and
    // the box then has no owner and is placed by Qt.
    return w && w->isVisible() ? w : nullptr;
}

// Centred over its owner once its size is known, and kept on the owner's screen.
class CentredMessageBox : public QMessageBox {
public:
    explicit CentredMessageBox(QWidget* owner) : QMessageBox(owner), m_owner(owner) {}

protected:
    void showEvent(QShowEvent* e) override
    {
        // The base class goes first because QMessageBox settles its size when shown, and centring
        // needs that size.
        QMessageBox::showEvent(e);
        if (!m_owner) return;
        QRect r(QPoint(0, 0), frameGeometry().size());
        r.moveCenter(m_owner->frameGeometry().center());
        if (QScreen* s = m_owner->screen()) {
            const QRect avail = s->availableGeometry();
            // QRect::right() is left + width - 1, hence the + 1: on a screen spanning 0 to 1919 a
            // box 400 wide may start at 1520 at most. The outer max wins, so a box wider than the
            // screen keeps its left edge visible.
            r.moveLeft(std::max(avail.left(), std::min(r.left(), avail.right() - r.width() + 1)));
            r.moveTop(std::max(avail.top(), std::min(r.top(), avail.bottom() - r.height() + 1)));
        }
        move(r.topLeft());
    }

private:
    QWidget* m_owner;
};
} // namespace

vexa::VXString htmlEscape(std::string_view text)
{
    return vexa::vxHtmlEscape(text);
}

void setHtmlMessageBoxResponder(HtmlMessageBoxResponder responder)
{
    std::lock_guard<std::mutex> lock(g_responderMutex);
    g_responder = std::move(responder);
}

int HtmlMessageBox(const vexa::VXString& html, unsigned type, unsigned, double textSize, QWidget* parent)
{
    // The session is ending the program: no one is there to answer.
    if (CVexaApp::endRequested()) return IDCANCEL;
    {
        HtmlMessageBoxResponder r;
        {
            std::lock_guard<std::mutex> lock(g_responderMutex);
            // Called through a copy with the lock released, so a responder may open another box or
            // replace itself without deadlocking on the mutex.
            r = g_responder;
        }
        if (r)
            return r(html, type);
    }
    CentredMessageBox box(ownerWindow(parent));
    // Titled as the program's windows are, not with its executable's name.
    const CVexaApp* app = CVexaApp::instance();
    box.setWindowTitle(app && !app->displayName().empty() ? QString::fromStdString(app->displayName().c_str())
                                                          : QApplication::applicationDisplayName());
    box.setTextFormat(Qt::RichText);
    box.setText(QString::fromStdString(html));
    QFont f = box.font();
    // A size of zero or less falls back to 10 points, as Qt accepts only positive sizes.
    f.setPointSizeF(textSize > 0 ? textSize : 10.0);
    box.setFont(f);
    // The type packs three fields: bits 0-3 choose the buttons, bits 4-7 the icon and bits 8-11
    // the default button.
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    // The buttons in the order MB_DEFBUTTONn counts them.
    std::vector<QMessageBox::StandardButton> order;
    // The answer for Escape or closing the box: Cancel where there is one, else No, else Ok. A
    // plain notice therefore returns IDOK even when dismissed.
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (type & 0xF) {
    case MB_OKCANCEL: order = {QMessageBox::Ok, QMessageBox::Cancel}; escape = QMessageBox::Cancel; break;
    case MB_YESNOCANCEL:
        order = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        escape = QMessageBox::Cancel;
        break;
    case MB_YESNO: order = {QMessageBox::Yes, QMessageBox::No}; escape = QMessageBox::No; break;
    case MB_SAVEDISCARDCANCEL:
        order = {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel};
        escape = QMessageBox::Cancel;
        break;
    default: order = {QMessageBox::Ok}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (QMessageBox::StandardButton b : order) buttons |= b;
    // The buttons must exist before the escape button, the texts and the default can be set on
    // them.
    box.setStandardButtons(buttons);
    box.setEscapeButton(escape);
    if ((type & 0xF) == MB_SAVEDISCARDCANCEL) {
        // The platform's own words differ ("Discard", "Close without
        // Saving"); the question names the three choices the same everywhere.
        box.button(QMessageBox::Save)->setText("Save");
        box.button(QMessageBox::Discard)->setText("Don't Save");
        box.button(QMessageBox::Cancel)->setText("Cancel");
    }
    const size_t defaultAt = (type & 0xF00) >> 8;
    // With 0x100 in the type and Yes, No as the order, the index is 1 and No is the default. An
    // index beyond the buttons shown falls back to the first.
    box.setDefaultButton(order[defaultAt < order.size() ? defaultAt : 0]);
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes:
    case QMessageBox::Save: return IDYES;
    case QMessageBox::Discard: return IDNO;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

int HtmlMessageBox(unsigned resourceId, unsigned type, unsigned reserved, double textSize, QWidget* parent)
{
    vexa::VXString text;
    // A missing resource still shows a box, with its number as the text, so the question is not
    // lost: number 512 gives "(text 512)".
    if (!text.load(resourceId))
        text.format("(text %u)", resourceId);
    return HtmlMessageBox(text, type, reserved, textSize, parent);
}
