// The channel list of the device and template dialogs: the working copies of
// the channels, one row each ("Ch", "Type", "Name"), "Set Channels" and the
// channel dialog on a double click.
#pragma once
#include <vector>
#include "model/DMXChannel.h"
#include "platform/vexaframe/VFDialog.h"

class ChannelListPart {
public:
    // `firstShown` is what row 0 shows in "Ch" (the device dialog counts
    // from 1, the template dialog from 0).
    ChannelListPart(CDialog& dialog, int listId, int firstShown);

    std::vector<DMXChannel>& channels() { return m_channels; }
    int count() const { return int(m_channels.size()); }

    // The first run sets the columns and all rows.
    void fillOnce();
    void writeRow(int row);
    // Appends default channels (type 0, offset = index) or drops the last
    // ones until there are n.
    void setCount(int n);
    // With exactly one row selected: the channel dialog on that working
    // channel; true when it ended with OK (the row is rewritten).
    bool editSelected(QWidget* parent);

private:
    DlgListCtrl m_list;
    int m_firstShown;
    bool m_filled = false;
    std::vector<DMXChannel> m_channels;
};
