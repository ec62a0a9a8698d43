/*
 * Builds a Qt window from a DlgTemplate and lets a CDialog work its controls by id. build() makes
 * one widget per table entry, and control() finds it again for the text, check, combo and list
 * calls. User actions travel the other way: Qt signals and the close box end in
 * CDialog::dispatch(), and the dialog answers through endDialog(). Text, check and combo changes
 * made by code are kept from raising events. The window owns its widgets, so the pointers in
 * m_controls and m_built hold only while m_window lives.
 */
#include "platform/vexaframe/CColorListCtrl.h"
#include "platform/vexaframe/ColorControls.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include "platform/vexaframe/XDC.h"
#include <QCheckBox>
#include <QStyle>
#include <QComboBox>
#include <QDialog>
#include <QWindow>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QIntValidator>
#include <QRegularExpression>

namespace {
// The length is passed along, so the text is taken by its size and not up to a terminating zero.
QString q(const vexa::VXString& s) { return QString::fromUtf8(s.data(), int(s.size())); }
vexa::VXString v(const QString& s) { return vexa::VXString(s.toStdString()); }
// The product is formed in 64 bits, so it cannot overflow an int; the quotient is cut toward zero:
// mulDiv(7, 333, 208) is 2331 / 208, which gives 11.
int mulDiv(int a, int b, int c) { return int((long long)a * b / c); }

// The text with line breaks between words so that no line is wider than width.
QString wrapText(const QString& text, const QFontMetrics& fm, int width)
{
    // Words are added to the line while they fit. If the width holds "one two" but not "one two
    // three", the result is "one two", a break, then "three". Runs of spaces shrink to one.
    QString out, line;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        QString next = line.isEmpty() ? word : line + ' ' + word;
        // The first word of a line is not measured, so a word wider than the limit gets a line of
        // its own, uncut, and no empty line is put before it.
        if (!line.isEmpty() && fm.horizontalAdvance(next) > width) {
            out += line + '\n';
            line = word;
        } else {
            line = next;
        }
    }
    // The last line is still pending here; it gets no trailing break, which would count as one
    // more line of height.
    return out + line;
}
}

// Turns the window's own ways of closing into dialog commands, and lets a handler paint the
// background.
class QtDlgHost::Window : public QDialog {
public:
    Window(QtDlgHost& host, QWidget* parent) : QDialog(parent), m_host(host) {}
    // Escape and the close box are Cancel; the dialog decides whether to end.
    void reject() override { m_host.m_dialog.dispatch(IDCANCEL, DlgEvent::Clicked); }
    // QDialog::accept() is not called, so the window stays open until the dialog calls
    // endDialog(); a failed validation in OnOK() thus keeps it on screen.
    void accept() override { m_host.m_dialog.dispatch(IDOK, DlgEvent::Clicked); }
    // An empty handler gives the background back to QDialog. The update() schedules a repaint, so
    // the change shows without waiting for another event.
    void setEraseHandler(EraseHandler handler)
    {
        m_erase = std::move(handler);
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (m_erase) {
            // The painter lives only in this block. It must be finished before
            // QDialog::paintEvent() paints the same widget, because Qt allows one active painter
            // per device.
            QPainter p(this);
            CRect client(0, 0, width(), height());
            XDC dc(p, client);
            // True means the handler has painted the background itself; false falls through to the
            // normal one.
            if (m_erase(dc, client))
                return;
        }
        QDialog::paintEvent(e);
    }

private:
    QtDlgHost& m_host;
    EraseHandler m_erase;
};

// A modal window gets the parent as its Qt parent. A modeless one is created without, so the
// parent does not delete it, and m_owner remembers the parent for showDialog().
QtDlgHost::QtDlgHost(const DlgTemplate& dialogTemplate, CDialog& dialog, QWidget* parent, bool modal)
    : m_template(dialogTemplate), m_dialog(dialog), m_modal(modal)
{
    m_owner = modal ? nullptr : parent;
    m_window = std::make_unique<Window>(*this, modal ? parent : nullptr);
    build();
}

// The map goes first because its pointers belong to the window, which deletes its child widgets
// with itself.
QtDlgHost::~QtDlgHost()
{
    m_controls.clear();
    m_window.reset();
}

QDialog* QtDlgHost::dialogWidget() const { return m_window.get(); }
QWidget* QtDlgHost::window() const { return m_window.get(); }

// Null for an unknown id. The callers rely on this: qobject_cast and dynamic_cast pass null
// through, so a missing control and one of the wrong kind take the same path.
QWidget* QtDlgHost::control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Runs once, from the constructor, before the dialog is attached. It sets the scale from the font,
// creates and places the widgets in table order, and connects their signals.
void QtDlgHost::build()
{
    QDialog* w = m_window.get();
    w->setModal(m_modal);
    w->setWindowTitle(QString::fromUtf8(m_template.caption ? m_template.caption : ""));
    // The templates' own font; the units follow its real metrics.
    QFont font = GFont("MS Shell Dlg", 8.0).toQFont();
    w->setFont(font);
    QFontMetrics fm(font);
    const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The font's real average letter width, unrounded: rounding it down to
    // whole pixels (6 for 6.4) would make every control narrower than its
    // text, since the templates were drawn for a slightly narrower face.
    const int letterRun = std::max(52, fm.horizontalAdvance(letters));
    // Adding 26, half of 52, rounds to the nearest pixel: a run of 333 gives 359 / 52 = 6. The
    // horizontal layout uses letterRun itself, not this rounded value.
    m_baseX = std::max(1, (letterRun + 26) / 52);
    // One line as the labels lay it out (a pixel more than the font's height
    // with this face), so that an 8-unit label holds its line.
    m_baseY = std::max(1, fm.boundingRect(QRect(0, 0, 1 << 16, 1 << 16), Qt::AlignLeft | Qt::TextWordWrap, letters).height());
    // A horizontal unit is a quarter of the average letter width, a vertical one an eighth of a
    // line. With a run of 333, 50 units are 50 * 333 / 208 = 80 pixels; the rounded 6 would give
    // only 75.
    auto px = [&](int x) { return mulDiv(x, letterRun, 52 * 4); };
    auto py = [&](int y) { return mulDiv(y, m_baseY, 8); };
    w->setFixedSize(px(m_template.cx), py(m_template.cy));

    std::vector<QWidget*> groupBoxes;
    for (const DlgControl& c : m_template.controls) {
        QString text = QString::fromUtf8(c.text ? c.text : "");
        QWidget* widget = nullptr;
        const int id = c.id;
        switch (c.kind) {
        case DlgKind::Label: {
            auto* l = new QLabel(text, w);
            l->setWordWrap(true);
            // Centring wins if both the centre and the right style are set.
            l->setAlignment((c.style & DLG_CENTER ? Qt::AlignHCenter : c.style & DLG_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
            if (c.style & DLG_BORDER)
                l->setFrameStyle(QFrame::Box | QFrame::Plain);
            widget = l;
            break;
        }
        case DlgKind::Edit:
            if (c.style & DLG_MULTILINE) {
                auto* e = new QPlainTextEdit(text, w);
                e->setReadOnly(c.style & DLG_READONLY);
                // textChanged also fires when the text is set by code, so setText() raises the
                // vfSetting property around its call and the signal is dropped here.
                QObject::connect(e, &QPlainTextEdit::textChanged, w, [this, id, e] {
                    if (e->property("vfSetting").toBool())
                        return;
                    m_dialog.dispatch(id, DlgEvent::Changed);
                });
                widget = e;
            } else {
                auto* e = new QLineEdit(text, w);
                e->setReadOnly(c.style & DLG_READONLY);
                // The validator holds back typing that is not a whole number from 0 up. It does
                // not check text set by code, and the field may still be empty when it is read.
                if (c.style & DLG_NUMBER)
                    e->setValidator(new QIntValidator(0, INT32_MAX, e));
                if (c.style & DLG_RIGHT)
                    e->setAlignment(Qt::AlignRight);
                // textEdited fires for the user's edits only, so unlike the multi-line case no
                // flag is needed.
                QObject::connect(e, &QLineEdit::textEdited, w, [this, id] { m_dialog.dispatch(id, DlgEvent::Changed); });
                widget = e;
            }
            break;
        case DlgKind::Button:
        case DlgKind::DefButton: {
            auto* b = new QPushButton(text, w);
            // Push buttons in a QDialog are auto-default unless told otherwise, and would take
            // over Enter when focused. Only the button marked as default should have it.
            b->setAutoDefault(false);
            if (c.kind == DlgKind::DefButton)
                b->setDefault(true);
            QObject::connect(b, &QPushButton::clicked, w, [this, id] { m_dialog.dispatch(id, DlgEvent::Clicked); });
            widget = b;
            break;
        }
        case DlgKind::CheckBox: {
            auto* b = new QCheckBox(text, w);
            if (c.style & DLG_MULTILINE) {
                // Word-wrapped beside the box, as a multi-line check box shows it.
                const int room = px(c.cx) - b->style()->pixelMetric(QStyle::PM_IndicatorWidth) -
                                 b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) - 2;
                QString wrapped, line;
                for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
                    QString next = line.isEmpty() ? word : line + ' ' + word;
                    if (!line.isEmpty() && fm.horizontalAdvance(next) > room) {
                        wrapped += line + '\n';
                        next = word;
                    }
                    line = next;
                }
                b->setText(wrapped + line);
            }
            QObject::connect(b, &QCheckBox::clicked, w, [this, id] { m_dialog.dispatch(id, DlgEvent::Clicked); });
            widget = b;
            break;
        }
        case DlgKind::Radio: {
            auto* b = new QRadioButton(text, w);
            b->setAutoExclusive(false);   // groups follow the table, not the parent
            // Without auto-exclusion a click on a radio button that is already on would switch it
            // off. setChecked() turns it on again and clears the rest of its group, before the
            // dispatch, so that the handler sees the final state.
            QObject::connect(b, &QRadioButton::clicked, w, [this, id] {
                setChecked(id, true);
                m_dialog.dispatch(id, DlgEvent::Clicked);
            });
            widget = b;
            break;
        }
        case DlgKind::DropList:
        case DlgKind::DropCombo: {
            auto* b = new QComboBox(w);
            b->setEditable(c.kind == DlgKind::DropCombo);
            // The table height covers the open list, so it tells how many lines to show: with
            // m_baseY 13, 80 units are 130 pixels, or 10 lines. At least 4 are shown.
            b->setMaxVisibleItems(std::max(4, py(c.cy) / std::max(1, m_baseY)));
            // activated fires on the user's choice only; comboSelect() and comboAdd() change the
            // index without raising an event.
            QObject::connect(b, &QComboBox::activated, w, [this, id] { m_dialog.dispatch(id, DlgEvent::SelChange); });
            // Only an editable combo has a line edit. Typing there is reported as Changed, picking
            // an entry as SelChange.
            if (b->lineEdit())
                QObject::connect(b->lineEdit(), &QLineEdit::textEdited, w, [this, id] { m_dialog.dispatch(id, DlgEvent::Changed); });
            widget = b;
            break;
        }
        case DlgKind::List: {
            auto* l = new CColorListCtrl(w);
            l->setMultipleSelection(c.style & DLG_MULTISEL);
            l->setHeaderHidden(c.style & DLG_NOHEADER);
            l->onClick = [this, id] { m_dialog.dispatch(id, DlgEvent::ListClick); };
            l->onDblClick = [this, id] { m_dialog.dispatch(id, DlgEvent::ListDblClick); };
            widget = l;
            break;
        }
        case DlgKind::ColorStatic: {
            auto* s = new CColorStatic(VF_COLOR_DEFAULT, VF_COLOR_DEFAULT, c.style & DLG_BORDER ? 1 : 0, w);
            s->SetWindowText(v(text));
            widget = s;
            break;
        }
        case DlgKind::HtmlStatic: {
            auto* s = new CHtmlStatic(VF_COLOR_DEFAULT, VF_COLOR_DEFAULT, c.style & DLG_BORDER ? 1 : 0, w);
            s->SetWindowText(v(text));
            widget = s;
            break;
        }
        case DlgKind::Picture:
            widget = new CPictureCtrl(w);
            break;
        case DlgKind::GroupBox:
            widget = new QGroupBox(text, w);
            groupBoxes.push_back(widget);
            break;
        }
        // For a drop-down only the closed field counts, at most 14 units: with m_baseY 13 that is
        // 14 * 13 / 8 = 22 pixels.
        int h = c.cy;
        // A drop-down's height in the table includes its open list.
        if (c.kind == DlgKind::DropList || c.kind == DlgKind::DropCombo)
            h = std::min(c.cy, 14);
        widget->setGeometry(px(c.x), py(c.y), px(c.cx), py(h));
        // Buttons do not wrap their text themselves: break it between words.
        if ((c.style & DLG_MULTILINE) && (c.kind == DlgKind::CheckBox || c.kind == DlgKind::Radio))
            static_cast<QAbstractButton*>(widget)->setText(wrapText(text, fm, px(c.cx) - 2 * m_baseY));
        widget->setEnabled(!(c.style & DLG_DISABLED));
        widget->setVisible(!(c.style & DLG_HIDDEN));
        // If ids repeat, the first control keeps the id, as in DlgTemplate::find(). Later ones
        // still appear and still dispatch under that id, but cannot be reached through control().
        if (!m_controls.count(id))
            m_controls[id] = widget;
        // Every entry is added, repeated ids too, so that m_built[i] belongs to controls[i];
        // textsThatDoNotFit() depends on this pairing.
        m_built.push_back(widget);
    }
    // Group boxes are siblings of the controls they surround. One created later would lie on top
    // and take their mouse clicks, so they all go to the back.
    for (QWidget* g : groupBoxes)
        g->lower();
}

namespace {
// The text as shown: "&x" is the underlined x, "&&" one "&".
QString shownText(QString text)
{
    // "Save && &Close" becomes "Save & Close". A single "&" at the very end has nothing to mark
    // and is kept.
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The room a text takes, in pixels.
struct Need {
    int width = 0, height = 0;
};

// Widest line and total height of explicit lines.
Need linesNeed(const QString& text, const QFontMetrics& fm)
{
    // Breaks count even around empty lines: "a\n\nb" is three lines high.
    Need n;
    const QStringList lines = text.split('\n');
    for (const QString& l : lines)
        n.width = std::max(n.width, fm.horizontalAdvance(l));
    n.height = int(lines.size()) * fm.height();
    return n;
}
}

// Compares the room each text needs with the size build() gave its widget, and returns one line
// per text that is too wide or too high. Controls without text are passed over.
std::vector<std::string> QtDlgHost::textsThatDoNotFit() const
{
    std::vector<std::string> out;
    for (size_t i = 0; i < m_built.size() && i < m_template.controls.size(); ++i) {
        const DlgControl& c = m_template.controls[i];
        QWidget* w = m_built[i];
        // Each widget is measured with its own font, which need not be the window's.
        const QFontMetrics fm(w->font());
        Need need;
        QString text;
        // HTML statics are kept out of this branch, since their text may hold markup whose plain
        // width says nothing about the shown one.
        if (auto* l = qobject_cast<QLabel*>(w); l && !dynamic_cast<CHtmlStatic*>(w)) {
            text = l->text();
            if (text.isEmpty())
                continue;
            // A wrapped label can break only between words, so its widest word sets the least
            // width; the height is then what the lines take at the present width.
            for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                need.width = std::max(need.width, fm.horizontalAdvance(word));
            need.height = l->wordWrap() ? l->heightForWidth(l->width()) : fm.height();
            if (!l->wordWrap())
                need.width = fm.horizontalAdvance(text);
            need.width += 2 * l->frameWidth();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // The marking "&" is not drawn, so it must not add to the width.
            text = shownText(b->text());
            if (text.isEmpty())
                continue;
            need = linesNeed(text, fm);
            // The indicator and its gap stand beside the text and use up part of the widget's
            // width.
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                const auto indicator = qobject_cast<QCheckBox*>(w) ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth;
                const auto spacing = qobject_cast<QCheckBox*>(w) ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing;
                need.width += b->style()->pixelMetric(indicator, nullptr, b) + b->style()->pixelMetric(spacing, nullptr, b);
            } else {
                need.width += 2 * 3;   // the button's frame and a pixel of air
            }
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = shownText(g->title());
            if (text.isEmpty())
                continue;
            need.width = fm.horizontalAdvance(text) + 2 * 8;   // the title sits inset in the frame
            need.height = fm.height();
        } else if (auto* s = dynamic_cast<CColorStatic*>(w)) {
            // Measures the text in the table, not one set later through setText().
            text = QString::fromUtf8(c.text ? c.text : "");
            if (text.isEmpty())
                continue;
            need = linesNeed(text, fm);
            // The border takes one pixel on each side, so two in both directions.
            need.width += (c.style & DLG_BORDER) ? 2 : 0;
            need.height += (c.style & DLG_BORDER) ? 2 : 0;
            (void)s;
        } else {
            continue;   // edits, lists and pictures hold the user's texts
        }
        // An exact fit passes. A report reads like: 12 "Name": needs 90 x 13 in 80 x 13.
        if (need.width > w->width() || need.height > w->height()) {
            out.push_back(std::to_string(c.id) + " \"" + text.toStdString() + "\": needs " + std::to_string(need.width) +
                          " x " + std::to_string(need.height) + " in " + std::to_string(w->width()) + " x " +
                          std::to_string(w->height()));
        }
    }
    return out;
}

// Measures a template without showing it. The host is never attached, so OnInitDialog() does not
// run and the texts are those of the table. Like any widget code it needs a running QApplication.
std::string QtDlgHost::textsThatDoNotFit(const DlgTemplate& dialogTemplate)
{
    // Declared before the host, which keeps a reference to it and so must be destroyed first.
    CDialog dialog(dialogTemplate);
    QtDlgHost host(dialogTemplate, dialog, nullptr, false);
    std::string out;
    for (const std::string& line : host.textsThatDoNotFit())
        out += "\n  " + line;
    return out;
}

// Blocks until endDialog(). If the dialog has already ended, perhaps while it was being
// initialised, no event loop is started, since nothing would be left to end it.
int QtDlgHost::exec()
{
    if (m_ended)
        return m_dialog.result();
    int r = m_window->exec();
    // QDialog reports 0 when it is closed without a result of its own; callers get IDCANCEL for
    // that.
    return r == QDialog::Rejected ? IDCANCEL : r;
}

bool QtDlgHost::hasControl(int id) const { return control(id) != nullptr; }

// The kind of widget decides where the text is read. Button and group texts come back with their
// "&" marks; an unknown id or a control without text gives an empty string.
vexa::VXString QtDlgHost::getText(int id) const
{
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return v(e->text());
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return v(e->toPlainText());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return v(b->text());
    if (auto* c = qobject_cast<QComboBox*>(w)) return v(c->currentText());
    if (auto* l = qobject_cast<QLabel*>(w)) return v(l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) return v(g->title());
    if (auto* s = dynamic_cast<CColorStatic*>(w)) return s->windowText();
    return {};
}

void QtDlgHost::setText(int id, const vexa::VXString& text)
{
    QWidget* w = control(id);
    QString t = q(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Setting the same text again would move the cursor and drop the undo history, so it is
        // skipped.
        if (e->text() != t)
            e->setText(t);
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        // The property silences the textChanged handler made in build(); without it, text set by
        // code would reach the dialog as a Changed event.
        if (e->toPlainText() != t) {
            e->setProperty("vfSetting", true);
            e->setPlainText(t);
            e->setProperty("vfSetting", false);
        }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A fixed list can only select one of its entries: findText() gives -1 for an unknown
        // text, which clears the selection.
        if (c->isEditable())
            c->setEditText(t);
        else
            c->setCurrentIndex(c->findText(t));
    } else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
    else if (auto* s = dynamic_cast<CColorStatic*>(w)) s->SetWindowText(text);
}

bool QtDlgHost::isChecked(int id) const
{
    auto* b = qobject_cast<QAbstractButton*>(control(id));
    return b && b->isChecked();
}

// Dispatches nothing, because the buttons are connected to clicked, which setChecked() does not
// emit. The radio handler in build() can therefore call it without looping.
void QtDlgHost::setChecked(int id, bool checked)
{
    auto* b = qobject_cast<QAbstractButton*>(control(id));
    if (!b)
        return;
    // Switching a radio button on clears its whole group first, itself included, and the last line
    // sets it again. Switching one off leaves the others alone.
    if (checked && qobject_cast<QRadioButton*>(b))
        for (int other : m_template.radioGroup(id))
            if (auto* o = qobject_cast<QAbstractButton*>(control(other)))
                o->setChecked(false);
    b->setChecked(checked);
}

bool QtDlgHost::isEnabled(int id) const { QWidget* w = control(id); return w && w->isEnabled(); }
void QtDlgHost::enable(int id, bool enabled) { if (QWidget* w = control(id)) w->setEnabled(enabled); }
void QtDlgHost::showControl(int id, bool visible) { if (QWidget* w = control(id)) w->setVisible(visible); }

void QtDlgHost::comboReset(int id) { if (auto* c = qobject_cast<QComboBox*>(control(id))) c->clear(); }
// Returns the index of the new entry, which is the last one, or -1 if the id is not a combo.
int QtDlgHost::comboAdd(int id, const vexa::VXString& text)
{
    auto* c = qobject_cast<QComboBox*>(control(id));
    if (!c)
        return -1;
    // QComboBox makes the first entry added to an empty list current by itself. The state is noted
    // before adding so that this can be undone; later entries leave the selection as it is.
    bool first = c->count() == 0;
    c->addItem(q(text));
    if (first)
        c->setCurrentIndex(-1);   // no selection until one is set
    return c->count() - 1;
}
int QtDlgHost::comboCount(int id) const { auto* c = qobject_cast<QComboBox*>(control(id)); return c ? c->count() : 0; }
int QtDlgHost::comboSelection(int id) const { auto* c = qobject_cast<QComboBox*>(control(id)); return c ? c->currentIndex() : -1; }
// An index out of range clears the selection: with three entries, 3 selects nothing.
void QtDlgHost::comboSelect(int id, int index)
{
    if (auto* c = qobject_cast<QComboBox*>(control(id)))
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}
vexa::VXString QtDlgHost::comboItem(int id, int index) const
{
    auto* c = qobject_cast<QComboBox*>(control(id));
    return c && index >= 0 && index < c->count() ? v(c->itemText(index)) : vexa::VXString();
}

// Declares l, null when the id is missing or not a list. Each call below then returns a neutral
// value: -1 for an index, 0 for a count, false, an empty result or VF_COLOR_DEFAULT.
#define LIST(id) auto* l = dynamic_cast<CColorListCtrl*>(control(id))
int QtDlgHost::listInsertColumn(int id, int column, const vexa::VXString& heading, int width) { LIST(id); return l ? l->InsertColumn(column, heading, 0, width) : -1; }
int QtDlgHost::listColumnCount(int id) const { LIST(id); return l ? l->GetColumnCount() : 0; }
void QtDlgHost::listFitColumns(int id) { LIST(id); if (l) l->fitColumns(); }
int QtDlgHost::listInsertRow(int id, int row, const vexa::VXString& text) { LIST(id); return l ? l->InsertItem(row, text) : -1; }
bool QtDlgHost::listDeleteRow(int id, int row) { LIST(id); return l && l->DeleteItem(row); }
void QtDlgHost::listDeleteAll(int id) { LIST(id); if (l) l->DeleteAllItems(); }
int QtDlgHost::listRowCount(int id) const { LIST(id); return l ? l->GetItemCount() : 0; }
bool QtDlgHost::listSetCell(int id, int row, int column, const vexa::VXString& text) { LIST(id); return l && l->SetItemText(row, column, text); }
vexa::VXString QtDlgHost::listCell(int id, int row, int column) const { LIST(id); return l ? l->GetItemText(row, column) : vexa::VXString(); }
// Writes both colours. To change one, pass the cell's present value for the other, as the
// DlgListCtrl setters do.
void QtDlgHost::listSetCellColors(int id, int row, int column, COLORREF text, COLORREF background)
{
    LIST(id);
    if (l) {
        l->SetCellTextColor(row, column, text);
        l->SetCellBackgroundColor(row, column, background);
    }
}
COLORREF QtDlgHost::listCellBackground(int id, int row, int column) const { LIST(id); return l ? l->GetCellBackgroundColor(row, column) : VF_COLOR_DEFAULT; }
COLORREF QtDlgHost::listCellText(int id, int row, int column) const { LIST(id); return l ? l->GetCellTextColor(row, column) : VF_COLOR_DEFAULT; }
std::vector<int> QtDlgHost::listSelection(int id) const { LIST(id); return l ? l->selectedRows() : std::vector<int>(); }
void QtDlgHost::listSelect(int id, int row, bool selected) { LIST(id); if (l) l->SetItemSelected(row, selected); }
int QtDlgHost::listSelectionMark(int id) const { LIST(id); return l ? l->GetSelectionMark() : -1; }
void QtDlgHost::listSetSelectionMark(int id, int row) { LIST(id); if (l) l->SetSelectionMark(row); }
void QtDlgHost::listSetOptions(int id, unsigned options) { LIST(id); if (l) l->SetExtendedStyle(options); }
void QtDlgHost::listSetStateImages(int id, const CImageListEx* images) { LIST(id); if (l) l->SetStateImageList(images); }
void QtDlgHost::listSetItemStateImage(int id, int row, int image) { LIST(id); if (l) l->SetItemStateImage(row, image); }
int QtDlgHost::listItemStateImage(int id, int row) const { LIST(id); return l ? l->GetItemStateImage(row) : -1; }
int QtDlgHost::listClickX(int id) const { LIST(id); return l ? l->lastClickX() : -1; }
#undef LIST

// Only the two static kinds take colours; for other controls the call does nothing.
void QtDlgHost::setColors(int id, COLORREF text, COLORREF background)
{
    QWidget* w = control(id);
    if (auto* s = dynamic_cast<CColorStatic*>(w)) {
        s->SetTextColor(text);
        s->SetBackgroundColor(background);
    } else if (auto* h = dynamic_cast<CHtmlStatic*>(w)) {
        h->SetTextColor(text);
        h->SetBackgroundColor(background);
    }
}

void QtDlgHost::setPadding(int id, const GPadding& padding)
{
    QWidget* w = control(id);
    if (auto* s = dynamic_cast<CColorStatic*>(w))
        s->SetPadding(padding);
    else if (auto* h = dynamic_cast<CHtmlStatic*>(w))
        h->SetPadding(padding);
}

// False both when the id is not a picture and when loading fails.
bool QtDlgHost::loadPicture(int id, const vexa::VXString& path)
{
    auto* p = dynamic_cast<CPictureCtrl*>(control(id));
    return p && p->LoadImageW(path);
}

void QtDlgHost::setCaption(const vexa::VXString& caption) { m_window->setWindowTitle(q(caption)); }

void QtDlgHost::setEraseHandler(EraseHandler handler) { m_window->setEraseHandler(std::move(handler)); }

// An id that is not a push button leaves the present default in place.
void QtDlgHost::setDefaultButton(int id)
{
    auto* target = qobject_cast<QPushButton*>(control(id));
    if (!target)
        return;
    // All push buttons are visited, so exactly the target ends up as default.
    for (auto& [cid, w] : m_controls)
        if (auto* b = qobject_cast<QPushButton*>(w))
            b->setDefault(b == target);
}

void QtDlgHost::showDialog(bool visible)
{
    // A window shown again starts a new run; otherwise exec() would return at once with the old
    // result.
    if (visible)
        m_ended = false;
    if (visible && m_owner && m_owner->window()) {
        QWidget* top = m_owner->window();
        // winId() forces the native window into being. Before that windowHandle() is null, and the
        // modeless window could not be tied to its owner's window.
        m_window->winId();
        if (QWindow* w = m_window->windowHandle())
            w->setTransientParent(top->windowHandle());
    }
    m_window->setVisible(visible);
}

bool QtDlgHost::isDialogVisible() const { return m_window->isVisible(); }

// Hides the window but does not destroy it, so a modeless dialog can be shown again.
void QtDlgHost::endDialog(int result)
{
    // Set before done(), and needed as well as it: done() on a window whose loop has not started
    // would not stop a later exec().
    m_ended = true;
    m_window->done(result);
}
