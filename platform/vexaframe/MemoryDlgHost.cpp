/*
 * Runs a dialog without a window, holding the state of its controls in memory under their ids.
 * Calls that play the user, such as clicking or typing, first check that the control can be used,
 * then change its state, and last dispatch the event to the dialog, whose handlers so read the new
 * state. Calls that play the program change state without any event. Unknown ids are tolerated:
 * setters do nothing and getters give an empty or default value. Once the dialog has ended, the
 * user's calls are refused.
 */
#include "platform/vexaframe/VFDialogHosts.h"
#include <algorithm>

MemoryDlgHost::MemoryDlgHost(const DlgTemplate& dialogTemplate, CDialog& dialog)
    : m_template(dialogTemplate), m_dialog(dialog), m_caption(dialogTemplate.caption ? dialogTemplate.caption : "")
{
    // Each control starts from its template entry; the style bits for disabled and hidden are
    // inverted into enabled and visible, and a null text becomes empty.
    for (const DlgControl& c : dialogTemplate.controls) {
        Control s;
        s.kind = c.kind;
        s.text = c.text ? c.text : "";
        s.enabled = !(c.style & DLG_DISABLED);
        s.visible = !(c.style & DLG_HIDDEN);
        s.multiSel = (c.style & DLG_MULTISEL) != 0;
        // Ids below 0 (unnamed labels) may repeat; only the first is kept.
        m_controls.emplace(c.id, std::move(s));
    }
}

MemoryDlgHost::Control* MemoryDlgHost::get(int id)
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

const MemoryDlgHost::Control* MemoryDlgHost::get(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

// Null for an unknown id as well as for a row out of range, so callers need only one check.
// Inserting or deleting rows can invalidate the pointer.
MemoryDlgHost::Row* MemoryDlgHost::row(int id, int r)
{
    Control* c = get(id);
    return c && r >= 0 && r < int(c->rows.size()) ? &c->rows[size_t(r)] : nullptr;
}

const MemoryDlgHost::Row* MemoryDlgHost::row(int id, int r) const
{
    const Control* c = get(id);
    return c && r >= 0 && r < int(c->rows.size()) ? &c->rows[size_t(r)] : nullptr;
}

// The gate for what a user could do: the dialog must be showing, and the control must exist, be
// enabled and be visible.
bool MemoryDlgHost::usable(int id) const
{
    const Control* c = get(id);
    return m_visible && c && c->enabled && c->visible;
}

bool MemoryDlgHost::click(int id)
{
    if (!usable(id))
        return false;
    Control* c = get(id);
    if (c->kind == DlgKind::CheckBox)
        c->checked = !c->checked;
    else if (c->kind == DlgKind::Radio)
        setChecked(id, true);
    // Dispatched last, since the handler may change controls or end the dialog. True means the
    // click was delivered, not that a handler acted on it.
    m_dialog.dispatch(id, DlgEvent::Clicked);
    return true;
}

bool MemoryDlgHost::type(int id, const vexa::VXString& text)
{
    if (!usable(id))
        return false;
    get(id)->text = text;
    // The whole text is replaced at once with a single event, not one per character.
    m_dialog.dispatch(id, DlgEvent::Changed);
    return true;
}

bool MemoryDlgHost::selectCombo(int id, int index)
{
    // Unlike comboSelect, an index out of range is refused and the selection stays. Choosing the
    // current item again still sends the event.
    if (!usable(id) || index < 0 || index >= comboCount(id))
        return false;
    get(id)->selection = index;
    m_dialog.dispatch(id, DlgEvent::SelChange);
    return true;
}

bool MemoryDlgHost::clickRow(int id, int r, bool extend)
{
    // -1 stands for a click with no known horizontal position.
    return clickRowAt(id, r, -1, extend);
}

bool MemoryDlgHost::clickRowAt(int id, int r, int x, bool extend)
{
    if (!usable(id))
        return false;
    Control* c = get(id);
    c->clickX = row(id, r) ? x : -1;
    // With rows 1 and 3 of a multiple-selection list, clicking 1 and then 3 with extend selects
    // both; without extend only 3 remains. Extending onto a selected row does not deselect it.
    if (!extend || !c->multiSel)
        for (Row& x : c->rows)
            x.selected = false;
    // A click outside the rows selects nothing and leaves the mark alone, but the dialog still
    // gets ListClick.
    if (Row* x = row(id, r)) {
        x->selected = true;
        c->mark = r;
    }
    m_dialog.dispatch(id, DlgEvent::ListClick);
    return true;
}

bool MemoryDlgHost::dblClickRow(int id, int r)
{
    // A double click reaches the dialog as ListClick followed by ListDblClick, so the row is
    // already selected when the second arrives.
    if (!clickRow(id, r))
        return false;
    m_dialog.dispatch(id, DlgEvent::ListDblClick);
    return true;
}

bool MemoryDlgHost::pressEscape()
{
    if (!m_visible)
        return false;
    // Sent without looking up a control, so Escape works even when the dialog has no cancel button
    // or has it disabled.
    m_dialog.dispatch(IDCANCEL, DlgEvent::Clicked);
    return true;
}

bool MemoryDlgHost::pressEnter()
{
    // Only the first default button in template order counts. If it is disabled or hidden, click
    // refuses and no other button is tried.
    for (const DlgControl& c : m_template.controls)
        if (c.kind == DlgKind::DefButton)
            return click(c.id);
    return false;
}

COLORREF MemoryDlgHost::textColor(int id) const { const Control* c = get(id); return c ? c->fg : VF_COLOR_DEFAULT; }
COLORREF MemoryDlgHost::backgroundColor(int id) const { const Control* c = get(id); return c ? c->bg : VF_COLOR_DEFAULT; }
const vexa::VXString& MemoryDlgHost::picture(int id) const
{
    // The result is a reference, so an unknown id needs an empty string that outlives the call.
    static const vexa::VXString none;
    const Control* c = get(id);
    return c ? c->picture : none;
}
// Reports the control's own flag, which stays set after the dialog has ended.
bool MemoryDlgHost::isVisible(int id) const { const Control* c = get(id); return c && c->visible; }

bool MemoryDlgHost::hasControl(int id) const { return get(id) != nullptr; }
vexa::VXString MemoryDlgHost::getText(int id) const
{
    const Control* c = get(id);
    if (!c)
        return {};
    // A drop list shows its selected item, and its stored text only while nothing is selected. The
    // index needs no check here: both ways of selecting keep it inside the items, and comboReset
    // clears it along with them.
    if ((c->kind == DlgKind::DropList) && c->selection >= 0)
        return c->items[size_t(c->selection)];
    return c->text;
}
void MemoryDlgHost::setText(int id, const vexa::VXString& text) { if (Control* c = get(id)) c->text = text; }
bool MemoryDlgHost::isChecked(int id) const { const Control* c = get(id); return c && c->checked; }
void MemoryDlgHost::setChecked(int id, bool checked)
{
    Control* c = get(id);
    if (!c)
        return;
    // The group is cleared before this control is set, so the result is right even if the group
    // contains the control itself. Unchecking a radio button leaves the others alone.
    if (c->kind == DlgKind::Radio && checked)
        for (int other : m_template.radioGroup(id))
            if (Control* o = get(other))
                o->checked = false;
    c->checked = checked;
}
bool MemoryDlgHost::isEnabled(int id) const { const Control* c = get(id); return c && c->enabled; }
void MemoryDlgHost::enable(int id, bool enabled) { if (Control* c = get(id)) c->enabled = enabled; }
void MemoryDlgHost::showControl(int id, bool visible) { if (Control* c = get(id)) c->visible = visible; }

void MemoryDlgHost::comboReset(int id)
{
    if (Control* c = get(id)) {
        c->items.clear();
        // The old index would point into the emptied items.
        c->selection = -1;
    }
}
int MemoryDlgHost::comboAdd(int id, const vexa::VXString& text)
{
    Control* c = get(id);
    if (!c)
        return -1;
    c->items.push_back(text);
    return int(c->items.size()) - 1;
}
int MemoryDlgHost::comboCount(int id) const { const Control* c = get(id); return c ? int(c->items.size()) : 0; }
int MemoryDlgHost::comboSelection(int id) const { const Control* c = get(id); return c ? c->selection : -1; }
void MemoryDlgHost::comboSelect(int id, int index)
{
    // An index out of range clears the selection instead of being refused.
    if (Control* c = get(id))
        c->selection = index >= 0 && index < int(c->items.size()) ? index : -1;
}
vexa::VXString MemoryDlgHost::comboItem(int id, int index) const
{
    const Control* c = get(id);
    return c && index >= 0 && index < int(c->items.size()) ? c->items[size_t(index)] : vexa::VXString();
}

int MemoryDlgHost::listInsertColumn(int id, int column, const vexa::VXString& heading, int)
{
    Control* c = get(id);
    if (!c)
        return -1;
    column = std::clamp(column, 0, int(c->columns.size()));
    c->columns.insert(c->columns.begin() + column, heading);
    // Existing rows get an empty cell at the same place so that texts stay under their headings:
    // cells a, b with a column inserted at 1 become a, empty, b. Rows too short to reach the
    // column are left as they are.
    for (Row& r : c->rows)
        if (int(r.cells.size()) >= column)
            r.cells.insert(r.cells.begin() + column, Cell{});
    return column;
}
int MemoryDlgHost::listColumnCount(int id) const { const Control* c = get(id); return c ? int(c->columns.size()) : 0; }
int MemoryDlgHost::listInsertRow(int id, int r, const vexa::VXString& text)
{
    Control* c = get(id);
    if (!c)
        return -1;
    // A negative position inserts at the top and one past the end appends; the result is the
    // position really used.
    r = std::clamp(r, 0, int(c->rows.size()));
    Row x;
    // At least one cell, so that the text has a place even before any column exists.
    x.cells.resize(std::max<size_t>(1, c->columns.size()));
    x.cells[0].text = text;
    c->rows.insert(c->rows.begin() + r, std::move(x));
    // Keeps the mark on the same row: with the mark at 2, inserting at 1 or 2 moves it to 3. No
    // mark, -1, is below any valid position and stays.
    if (c->mark >= r)
        ++c->mark;
    return r;
}
bool MemoryDlgHost::listDeleteRow(int id, int r)
{
    Control* c = get(id);
    // A row is found only if its control exists, so c is not null past this check.
    if (!row(id, r))
        return false;
    c->rows.erase(c->rows.begin() + r);
    // Deleting the marked row clears the mark; deleting one above it moves the mark up, from 3 to
    // 2 when row 1 goes.
    if (c->mark == r)
        c->mark = -1;
    else if (c->mark > r)
        --c->mark;
    return true;
}
void MemoryDlgHost::listDeleteAll(int id)
{
    if (Control* c = get(id)) {
        c->rows.clear();
        c->mark = -1;
    }
}
int MemoryDlgHost::listRowCount(int id) const { const Control* c = get(id); return c ? int(c->rows.size()) : 0; }
bool MemoryDlgHost::listSetCell(int id, int r, int column, const vexa::VXString& text)
{
    Row* x = row(id, r);
    // A list without columns still accepts column 0, matching the single cell listInsertRow gives
    // its rows.
    if (!x || column < 0 || column >= std::max(1, listColumnCount(id)))
        return false;
    // Rows may hold fewer cells than there are columns; they grow when a cell is first written.
    if (int(x->cells.size()) <= column)
        x->cells.resize(size_t(column) + 1);
    x->cells[size_t(column)].text = text;
    return true;
}
vexa::VXString MemoryDlgHost::listCell(int id, int r, int column) const
{
    const Row* x = row(id, r);
    return x && column >= 0 && column < int(x->cells.size()) ? x->cells[size_t(column)].text : vexa::VXString();
}
void MemoryDlgHost::listSetCellColors(int id, int r, int column, COLORREF text, COLORREF background)
{
    Row* x = row(id, r);
    if (!x || column < 0 || column >= std::max(1, listColumnCount(id)))
        return;
    if (int(x->cells.size()) <= column)
        x->cells.resize(size_t(column) + 1);
    x->cells[size_t(column)].fg = text;
    x->cells[size_t(column)].bg = background;
}
COLORREF MemoryDlgHost::listCellBackground(int id, int r, int column) const
{
    const Row* x = row(id, r);
    // A cell the row has not grown to yet reads as the default colour.
    return x && column >= 0 && column < int(x->cells.size()) ? x->cells[size_t(column)].bg : VF_COLOR_DEFAULT;
}
COLORREF MemoryDlgHost::listCellText(int id, int r, int column) const
{
    const Row* x = row(id, r);
    return x && column >= 0 && column < int(x->cells.size()) ? x->cells[size_t(column)].fg : VF_COLOR_DEFAULT;
}
std::vector<int> MemoryDlgHost::listSelection(int id) const
{
    // Scanned from the top, so the indexes come out in rising order whatever order the rows were
    // selected in.
    std::vector<int> s;
    if (const Control* c = get(id))
        for (size_t i = 0; i < c->rows.size(); ++i)
            if (c->rows[i].selected)
                s.push_back(int(i));
    return s;
}
void MemoryDlgHost::listSelect(int id, int r, bool selected)
{
    Control* c = get(id);
    Row* x = row(id, r);
    if (!x)
        return;
    // In a single-selection list a new selection replaces the old one. The mark does not move and
    // no event is sent, unlike a click.
    if (selected && !c->multiSel)
        for (Row& o : c->rows)
            o.selected = false;
    x->selected = selected;
}
int MemoryDlgHost::listSelectionMark(int id) const { const Control* c = get(id); return c ? c->mark : -1; }
void MemoryDlgHost::listSetSelectionMark(int id, int r) { if (Control* c = get(id)) c->mark = r; }
void MemoryDlgHost::listSetOptions(int id, unsigned options) { if (Control* c = get(id)) c->options = options; }
unsigned MemoryDlgHost::listOptions(int id) const { const Control* c = get(id); return c ? c->options : 0; }
void MemoryDlgHost::listSetItemStateImage(int id, int r, int image) { if (Row* x = row(id, r)) x->state = image; }
int MemoryDlgHost::listItemStateImage(int id, int r) const { const Row* x = row(id, r); return x ? x->state : -1; }
int MemoryDlgHost::listClickX(int id) const { const Control* c = get(id); return c ? c->clickX : -1; }

void MemoryDlgHost::setColors(int id, COLORREF text, COLORREF background)
{
    if (Control* c = get(id)) {
        c->fg = text;
        c->bg = background;
    }
}
bool MemoryDlgHost::loadPicture(int id, const vexa::VXString& path)
{
    Control* c = get(id);
    if (!c)
        return false;
    // Only the path is recorded and no file is opened, so true means that the control exists, not
    // that the picture can be read.
    c->picture = path;
    return true;
}

void MemoryDlgHost::endDialog(int result)
{
    m_ended = true;
    m_endResult = result;
    // Makes usable and pressEscape refuse further input. The controls keep their state, so texts
    // and checks can still be read afterwards.
    m_visible = false;
}
