/*
 * Edits a channel and, in a second dialog, one of its value ranges. Both dialogs work on copies
 * and write to the object they were given only in OnOK, so Cancel leaves it untouched. Handlers
 * read the controls with UpdateData(TRUE), change the members and write back with
 * UpdateData(FALSE); DoDataExchange also settles which buttons are enabled. A range returns from
 * its dialog covering a single value, and the channel dialog inserts it in order and stretches the
 * ranges to tile 0 .. 255.
 */
#include "ui/dialogs/EditChannelDialog.h"

#include "platform/vexaframe/SelectColor.h"
#include "ui/dialogs/ChannelRules.h"

using vexa::VXString;

namespace {

// The add, edit and remove buttons carry a sign instead of an icon.
const DlgTemplate kChannelTemplate{
    318, "Edit Channel", 270, 228,
    {
        {-1, DlgKind::Label, "Type:", 7, 11, 20, 8},
        {1019, DlgKind::DropList, "", 66, 9, 196, 71},
        {-1, DlgKind::Label, "Name:", 7, 31, 22, 8},
        {1011, DlgKind::Edit, "", 66, 28, 196, 14},
        {-1, DlgKind::Label, "Color:", 7, 49, 20, 8},
        {1020, DlgKind::ColorStatic, "", 66, 46, 23, 14, DLG_BORDER},
        {1017, DlgKind::Button, "Select", 97, 46, 36, 14},
        {-1, DlgKind::Label, "Value:", 209, 49, 21, 8},
        {1021, DlgKind::Edit, "", 236, 46, 27, 14, DLG_NUMBER},
        {-1, DlgKind::Label, "Fader Color:", 7, 66, 56, 8},   // wider: the text does not fit 41 in our font
        {1023, DlgKind::ColorStatic, "", 66, 63, 23, 14, DLG_BORDER},
        {1022, DlgKind::Button, "Select", 97, 63, 36, 14},
        {-1, DlgKind::Label, "Channel Value Ranges:", 7, 84, 51, 19},
        {1018, DlgKind::List, "", 66, 84, 196, 117},
        {1024, DlgKind::Button, "+", 7, 107, 15, 14},
        {1025, DlgKind::Button, "...", 24, 107, 15, 14},
        {1026, DlgKind::Button, "x", 40, 107, 15, 14},
        {IDOK, DlgKind::DefButton, "OK", 157, 207, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 213, 207, 50, 14},
    }};

// Several ids also occur in the channel dialog with another meaning: 1022 is the start field here
// but the fader colour button there. Each dialog needs its own handler for that reason.
const DlgTemplate kRangeTemplate{
    801, "Edit Range", 262, 158,
    {
        {-1, DlgKind::Label, "Starting Value:", 7, 15, 48, 8},
        {1022, DlgKind::Edit, "", 60, 12, 27, 14},
        {1015, DlgKind::CheckBox,
         "All values in this range have meaning (if unselected all values in this range have the same meaning)", 95,
         7, 160, 26, DLG_MULTILINE},
        {-1, DlgKind::Label, "Name:", 7, 36, 22, 8},
        {1011, DlgKind::Edit, "", 60, 33, 195, 14},
        {-1, DlgKind::Label, "Shutter:", 7, 53, 28, 8},
        {1037, DlgKind::Radio, "None", 60, 52, 33, 10, DLG_GROUP},
        {1038, DlgKind::Radio, "Closed", 97, 52, 37, 10},
        {1039, DlgKind::Radio, "Open", 143, 52, 33, 10},
        {1040, DlgKind::Radio, "Strobe", 177, 52, 37, 10},
        {-1, DlgKind::Label, "Colour(s):", 7, 73, 48, 8},
        {1018, DlgKind::List, "", 60, 73, 113, 61},
        {1016, DlgKind::Button, "Add", 179, 73, 35, 14},
        {1017, DlgKind::Button, "Edit", 218, 73, 37, 14},
        {1020, DlgKind::Button, "Remove", 179, 90, 35, 14},
        {1019, DlgKind::Button, "Clear", 218, 90, 37, 14},
        {IDOK, DlgKind::DefButton, "OK", 154, 137, 50, 14, DLG_GROUP},
        {IDCANCEL, DlgKind::Button, "Cancel", 205, 137, 50, 14},
    }};

constexpr unsigned kListOptions = 0x80000;
constexpr int kFitColumns = -2;

} // namespace

// ---- EditChannelDialog

const DlgTemplate& EditChannelDialog::layout() { return kChannelTemplate; }

EditChannelDialog::EditChannelDialog(DMXChannel* channel, QWidget* parent)
    : KestDialog(kChannelTemplate, parent), m_channel(channel)
{
    // Works on copies of the ranges; the channel's own are replaced in OnOK.
    if (m_channel)
        for (int i = 0; i < m_channel->rangeCount(); ++i)
            if (const DMXChannelRange* r = m_channel->getRange(i))
                m_ranges.push_back(*r);
    onCommandRange(100, 9000, [this](int id) { OnButtonClicked(id); });
    routeFieldChanges({{1011, DlgEvent::Changed}, {1019, DlgEvent::SelChange}, {1018, DlgEvent::ListClick}});
    onNotify(1018, DlgEvent::ListDblClick, [this] { OnRangeDblClk(); });
}

EditChannelDialog::~EditChannelDialog() = default;

BOOL EditChannelDialog::OnInitDialog()
{
    // Makes the next data exchange fill the range list again.
    m_listFilled = false;
    if (m_channel) {
        m_name = m_channel->name();
        m_color = m_channel->color();
        m_faderColor = m_channel->faderColor();
        m_value = m_channel->fixedValue();
        m_type = m_channel->type();
    }
    m_typeBox.ResetContent();
    // Added in type order, so the index in the box is the type itself, as the exchange of control
    // 1019 expects.
    for (int t = 0; t < DMXChannel::TypeCount; ++t)
        m_typeBox.AddString(DMXChannel::typeAsString(t));
    // An unknown type becomes 0, for which channelEnable keeps OK disabled until a type is chosen.
    if (m_type < 0 || m_type >= DMXChannel::TypeCount)
        m_type = 0;
    return KestDialog::OnInitDialog();
}

// Rebuilds all rows so that row i shows m_ranges[i]. Editing and removing use the row number as an
// index into the vector.
void EditChannelDialog::fillRows()
{
    m_rangeList.DeleteAllItems();
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        const DMXChannelRange& r = m_ranges[i];
        int row = m_rangeList.InsertItem(int(i), VXString::valueOf(r.start()));
        m_rangeList.SetItemText(row, 1, VXString::valueOf(r.end()));
        m_rangeList.SetItemText(row, 2, r.name());
    }
    m_rangeList.SetColumnWidth(0, kFitColumns);
}

void EditChannelDialog::DoDataExchange(CDataExchange* dx)
{
    // Runs at the first exchange after OnInitDialog. The columns are added only if there are none
    // yet, so a refill does not double them.
    if (!m_listFilled) {
        m_listFilled = true;
        m_rangeList.DeleteAllItems();
        if (m_rangeList.GetColumnCount() == 0) {
            m_rangeList.InsertColumn(0, "From");
            m_rangeList.InsertColumn(1, "To");
            m_rangeList.InsertColumn(2, "Description");
        }
        fillRows();
        m_rangeList.SetExtendedStyle(kListOptions);
    }
    DDX_Text(dx, 1011, m_name);
    DDX_CBIndex(dx, 1019, m_type);
    DDX_Text(dx, 1021, m_value);
    // Only a Fixed channel sends its value; another type keeps whatever it had.
    if (m_type == DMXChannel::Fixed)
        DDV_MinMaxInt(dx, 1021, m_value, channelrules::kLow, channelrules::kHigh);
    m_colorSwatch.SetBackgroundColor(m_color);
    m_colorSwatch.SetWindowText(" ");
    m_faderSwatch.SetBackgroundColor(m_faderColor);
    m_faderSwatch.SetWindowText(" ");

    // Comes after the exchange so that it judges the type just read from the box, not the former
    // one.
    auto e = channelrules::channelEnable(m_type, int(m_ranges.size()), m_rangeList.GetSelectedCount());
    EnableControl(1021, e.value);
    EnableControl(1024, e.add);
    EnableControl(1025, e.editRemove);
    EnableControl(1026, e.editRemove);
    EnableControl(IDOK, e.ok);
}

// Returns false when another range has the same start; neither the vector nor the list changes
// then.
bool EditChannelDialog::insertRange(const DMXChannelRange& range)
{
    if (channelrules::insertRange(m_ranges, range) < 0)
        return false;
    fillRows();
    return true;
}

void EditChannelDialog::normaliseRanges(int low, int high)
{
    if (m_ranges.empty())
        return;
    channelrules::normaliseRanges(m_ranges, low, high);
    fillRows();
}

void EditChannelDialog::editSelected()
{
    std::vector<int> rows = m_rangeList.selectedRows();
    if (rows.size() != 1 || rows[0] < 0 || rows[0] >= int(m_ranges.size()))
        return;
    const size_t index = size_t(rows[0]);
    // The dialog edits one copy, and the second keeps the old state in case the new start is
    // refused.
    DMXChannelRange edited = m_ranges[index];
    const DMXChannelRange unedited = m_ranges[index];
    EditRangeDialog dlg(&edited, m_type, nullptr);
    if (dlg.DoModal() != IDOK)
        return;
    // Taken out first, or the range would collide with its own old start. Moving 50 to 120 among
    // the starts 0, 50 and 100 leaves 0, 100 and 120, which normaliseRanges turns into 0 .. 99,
    // 100 .. 119 and 120 .. 255.
    m_ranges.erase(m_ranges.begin() + long(index));
    if (!insertRange(edited))
        insertRange(unedited);   // another range has that start: keep the old one
    else
        normaliseRanges();
}

void EditChannelDialog::OnButtonClicked(int id)
{
    // Brings typed text into the members first; the later UpdateData(FALSE) would otherwise put
    // the old text back.
    UpdateData(TRUE);
    switch (id) {
    case 1017:
        if (SelectColor(m_color, window()))
            UpdateData(FALSE);
        break;
    case 1022:
        if (SelectColor(m_faderColor, window()))
            UpdateData(FALSE);
        break;
    case 1024: {
        DMXChannelRange range;
        EditRangeDialog dlg(&range, m_type, nullptr);
        if (dlg.DoModal() == IDOK) {
            insertRange(range);
            // The new range still ends at its start. Adding 100 to a single range 0 .. 255 gives 0
            // .. 99 and 100 .. 255.
            normaliseRanges();
            UpdateData(FALSE);
        }
        break;
    }
    case 1025:
        editSelected();
        UpdateData(FALSE);
        break;
    case 1026: {
        std::vector<int> rows = m_rangeList.selectedRows();
        if (rows.size() == 1 && rows[0] >= 0 && rows[0] < int(m_ranges.size())) {
            m_ranges.erase(m_ranges.begin() + rows[0]);
            fillRows();
            // Closes the gap: without 50 .. 99, the range 0 .. 49 grows to 0 .. 99 before 100 ..
            // 255.
            normaliseRanges();
            // Also judges OK again, which goes off when a Mode or ColorMode channel loses its last
            // range.
            UpdateData(FALSE);
        }
        break;
    }
    default:
        break;
    }
}

void EditChannelDialog::OnRangeDblClk()
{
    if (m_rangeList.GetSelectedCount() != 1)
        return;
    editSelected();
    UpdateData(FALSE);
}

void EditChannelDialog::OnOK()
{
    // A failed exchange keeps the dialog open and the channel unchanged.
    if (!UpdateData(TRUE))
        return;
    if (m_channel) {
        // The old ranges go before the working copies are added, or the channel would hold both
        // sets.
        m_channel->clearRanges();
        m_channel->name(m_name);
        m_channel->color(m_color);
        m_channel->faderColor(m_faderColor);
        m_channel->type(m_type);
        m_channel->fixedValue(m_value);
        // Ranges survive a change of type while the dialog is open, so switching back brings them
        // into use again. Only here are they dropped, when the final type, such as Dimmer, has
        // none.
        if (channelrules::typeHasRanges(m_type)) {
            for (const DMXChannelRange& r : m_ranges)
                m_channel->addRange(r);
            m_channel->checkRanges(channelrules::kLow, channelrules::kHigh);
        }
    }
    EndDialog(IDOK);
}

// ---- EditRangeDialog

const DlgTemplate& EditRangeDialog::layout() { return kRangeTemplate; }

// The range belongs to the caller and must outlive the dialog. The channel type is needed because
// colours can be edited only for ColorMode.
EditRangeDialog::EditRangeDialog(DMXChannelRange* range, int channelType, QWidget* parent)
    : KestDialog(kRangeTemplate, parent), m_channelType(channelType), m_range(range)
{
    onCommandRange(100, 9000, [this](int id) { OnButtonClicked(id); });
    routeFieldChanges({{1011, DlgEvent::Changed}, {1022, DlgEvent::Changed}, {1018, DlgEvent::ListClick}});
}

EditRangeDialog::~EditRangeDialog() = default;

// Writes the colour's name and, beside it, a blank cell filled with the colour. The list row must
// exist already; a row without an entry in m_colors is ignored.
void EditRangeDialog::writeColorRow(int row)
{
    if (row < 0 || row >= int(m_colors.size()))
        return;
    COLORREF c = m_colors[size_t(row)];
    m_colorList.SetItemText(row, 0, GetColorName(c, false));
    m_colorList.SetItemText(row, 1, " ");
    m_colorList.SetCellBackgroundColor(row, 1, c);
}

BOOL EditRangeDialog::OnInitDialog()
{
    // Without a range the members keep their initial values.
    if (m_range) {
        m_name = m_range->name();
        m_start = m_range->start();
        m_shutter = m_range->shutter();
        m_variable = m_range->type() == DMXChannelRange::Variable ? TRUE : FALSE;
        m_colors.clear();
        for (int i = 0; i < m_range->getColorCount(); ++i)
            m_colors.push_back(m_range->color(i));
    }
    m_colorList.InsertColumn(0, "Color");
    m_colorList.InsertColumn(1, "Example");
    for (size_t i = 0; i < m_colors.size(); ++i) {
        m_colorList.InsertItem(int(i), "");
        writeColorRow(int(i));
    }
    m_colorList.SetColumnWidth(0, kFitColumns);
    // Selecting the first colour lets "Edit" and "Remove" start enabled in a colour mode, as
    // rangeEnable asks for a selected row.
    if (!m_colors.empty()) {
        m_colorList.SetItemSelected(0, true);
        m_colorList.SetSelectionMark(0);
    }
    return KestDialog::OnInitDialog();
}

void EditRangeDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, 1011, m_name);
    DDX_Text(dx, 1022, m_start);
    DDX_Check(dx, 1015, m_variable);
    // The radio buttons from 1037 on form one group, so the shutter value is the position in it: 0
    // for "None", 1 for "Closed", 2 for "Open" and 3 for "Strobe".
    DDX_Radio(dx, 1037, m_shutter);
    auto e = channelrules::rangeEnable(m_channelType, m_start, m_variable != FALSE, int(m_colors.size()),
                                       m_colorList.GetSelectedCount() > 0);
    EnableControl(1018, e.colors);
    EnableControl(1016, e.colors);
    EnableControl(1017, e.editRemove);
    EnableControl(1020, e.editRemove);
    EnableControl(1019, e.clear);
    EnableControl(IDOK, e.ok);
}

void EditRangeDialog::OnButtonClicked(int id)
{
    UpdateData(TRUE);
    // The index is -1 or a row number; the cases that use it check it against m_colors themselves.
    const int selected = m_colorList.firstSelected();
    switch (id) {
    case 1016: {
        COLORREF c = 0;
        if (!SelectColor(c, window()))
            return;
        // The colour goes into the vector before the row is written, because writeColorRow skips
        // rows beyond m_colors.
        m_colors.push_back(c);
        m_colorList.InsertItem(int(m_colors.size()) - 1, "");
        writeColorRow(int(m_colors.size()) - 1);
        m_colorList.SetColumnWidth(0, kFitColumns);
        break;
    }
    case 1017:
        // The bounds are tested first, so m_colors is indexed only with a valid row. SelectColor
        // then changes the stored colour in place.
        if (selected < 0 || selected >= int(m_colors.size()) || !SelectColor(m_colors[size_t(selected)], window()))
            return;
        writeColorRow(selected);
        break;
    case 1019:
        m_colors.clear();
        m_colorList.DeleteAllItems();
        break;
    case 1020:
        if (selected < 0 || selected >= int(m_colors.size()))
            return;
        // Vector and list lose the same index, which keeps row i on colour i.
        m_colors.erase(m_colors.begin() + selected);
        m_colorList.DeleteItem(selected);
        break;
    default:
        return;
    }
    // Reached only after the colours have changed. It refreshes the buttons: clearing the colours
    // of a range that is not variable switches OK off in a colour mode.
    UpdateData(FALSE);
}

void EditRangeDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    if (m_range) {
        m_range->name(m_name);
        m_range->start(m_start);
        // Only the start can be typed, so a start of 40 is returned as 40 .. 40. The real end
        // follows from the next range when the channel dialog normalises.
        m_range->end(m_start);
        // Emptied first, since addColor would otherwise append to the colours the range came with.
        m_range->clearColors();
        for (COLORREF c : m_colors)
            m_range->addColor(c);
        m_range->shutter(m_shutter);
        m_range->type(m_variable ? DMXChannelRange::Variable : DMXChannelRange::Static);
    }
    EndDialog(IDOK);
}
