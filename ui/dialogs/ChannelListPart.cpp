/*
 * Keeps a vector of channels and a list control in step, with row i showing channel i. fillOnce
 * builds the list from the vector, after which setCount and editSelected change both sides
 * together. Callers that alter the vector through channels() must call writeRow themselves to show
 * it.
 */
#include "ui/dialogs/ChannelListPart.h"

#include "ui/dialogs/EditChannelDialog.h"

ChannelListPart::ChannelListPart(CDialog& dialog, int listId, int firstShown)
    : m_list(dialog, listId), m_firstShown(firstShown)
{
}

void ChannelListPart::fillOnce()
{
    if (m_filled)
        return;
    m_filled = true;
    m_list.DeleteAllItems();
    if (m_list.GetColumnCount() == 0) {
        m_list.InsertColumn(0, "Ch");
        m_list.InsertColumn(1, "Type");
        m_list.InsertColumn(2, "Name");
    }
    m_list.SetExtendedStyle(0x80000);
    for (int i = 0; i < count(); ++i) {
        m_list.InsertItem(i, "");
        writeRow(i);
    }
    m_list.SetColumnWidth(0, -2);
}

void ChannelListPart::writeRow(int row)
{
    if (row < 0 || row >= count())
        return;
    const DMXChannel& c = m_channels[size_t(row)];
    // Only the display is shifted: offset 4 appears as 5 when m_firstShown is 1, and the stored
    // offset stays 4.
    m_list.SetItemText(row, 0, vexa::VXString::valueOf(c.offset() + m_firstShown));
    m_list.SetItemText(row, 1, c.typeAsString());
    m_list.SetItemText(row, 2, c.name());
}

void ChannelListPart::setCount(int n)
{
    if (n < 0)
        n = 0;
    while (count() < n) {
        DMXChannel c;
        // Offsets go on from the present count: growing from 2 to 4 adds offsets 2 and 3.
        c.offset(count());
        m_channels.push_back(c);
        m_list.InsertItem(count() - 1, "");
        writeRow(count() - 1);
    }
    while (count() > n) {
        // The row goes first, while count() - 1 still names it.
        m_list.DeleteItem(count() - 1);
        m_channels.pop_back();
    }
    m_list.SetColumnWidth(0, -2);
}

bool ChannelListPart::editSelected(QWidget* parent)
{
    std::vector<int> rows = m_list.selectedRows();
    if (rows.size() != 1 || rows[0] < 0 || rows[0] >= count())
        return false;
    // The dialog gets the working channel itself but writes to it only on OK, so Cancel needs no
    // undo here.
    EditChannelDialog dlg(&m_channels[size_t(rows[0])], parent);
    if (dlg.DoModal() != IDOK)
        return false;
    writeRow(rows[0]);
    m_list.SetColumnWidth(0, -2);
    return true;
}
