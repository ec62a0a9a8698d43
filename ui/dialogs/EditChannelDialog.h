// The channel dialog (type, name, colours, fixed value and value ranges of
// one channel) and the range dialog it opens for each range. The caller
// passes a working copy of the channel: nothing reaches a device before the
// caller's own OK.
#pragma once
#include <vector>
#include "model/DMXChannel.h"
#include "ui/dialogs/KestDialog.h"

class EditChannelDialog : public KestDialog {
public:
    EditChannelDialog(DMXChannel* channel, QWidget* parent = nullptr);
    ~EditChannelDialog() override;

    // Inserts by start (refused, false, when another range has that start).
    bool insertRange(const DMXChannelRange& range);
    // Tiles low .. high with the working ranges and rewrites their rows.
    void normaliseRanges(int low = 0, int high = 255);
    const std::vector<DMXChannelRange>& ranges() const { return m_ranges; }

    void OnButtonClicked(int id);
    void OnRangeDblClk();

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    void fillRows();
    void editSelected();

    bool m_listFilled = false;
    vexa::VXString m_name;
    COLORREF m_color = DMX_NO_COLOR;
    COLORREF m_faderColor = DMX_NO_COLOR;
    int m_value = 0;
    DlgComboBox m_typeBox{*this, 1019};
    int m_type = -1;
    DlgListCtrl m_rangeList{*this, 1018};
    DlgColorStatic m_colorSwatch{*this, 1020};
    DlgColorStatic m_faderSwatch{*this, 1023};
    DMXChannel* m_channel;
    std::vector<DMXChannelRange> m_ranges;
};

class EditRangeDialog : public KestDialog {
public:
    EditRangeDialog(DMXChannelRange* range, int channelType, QWidget* parent = nullptr);
    ~EditRangeDialog() override;

    void OnButtonClicked(int id);
    const std::vector<COLORREF>& colors() const { return m_colors; }

    static const DlgTemplate& layout();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    void writeColorRow(int row);

    vexa::VXString m_name;
    int m_start = 0;
    BOOL m_variable = FALSE;
    int m_channelType;
    int m_shutter = 0;
    DlgListCtrl m_colorList{*this, 1018};
    std::vector<COLORREF> m_colors;
    DMXChannelRange* m_range;
};
