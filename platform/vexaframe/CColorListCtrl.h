// CColorListCtrl: a report-style list (rows of cells under column headings)
// with per-cell text and background colours, over QTreeWidget.
// Rows and columns count from 0. A click anywhere (also on empty space) calls
// onClick after the selection changed, and so does a key that changed the
// selection; a double click calls onDblClick.
// The option word of SetExtendedStyle is stored and otherwise unused: grid
// lines and full-row selection are always on.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"
#include <QTreeWidget>
#include <functional>
#include <vector>

class CImageListEx;

class CColorListCtrl : public QTreeWidget {
public:
    explicit CColorListCtrl(QWidget* parent = nullptr);

    int InsertColumn(int column, const vexa::VXString& heading, int format = 0, int width = -1);
    int GetColumnCount() const { return columnCount(); }
    // Fits the column to its contents for width -1 or -2.
    void SetColumnWidth(int column, int width);
    void fitColumns();

    int InsertItem(int row, const vexa::VXString& text);
    int GetItemCount() const { return topLevelItemCount(); }
    bool SetItemText(int row, int column, const vexa::VXString& text);
    vexa::VXString GetItemText(int row, int column) const;
    bool DeleteItem(int row);
    void DeleteAllItems();

    void SetCellBackgroundColor(int row, int column, COLORREF color);
    void SetCellTextColor(int row, int column, COLORREF color);
    COLORREF GetCellBackgroundColor(int row, int column) const;
    COLORREF GetCellTextColor(int row, int column) const;

    void setMultipleSelection(bool on);
    std::vector<int> selectedRows() const;   // ascending
    int GetSelectedCount() const { return int(selectedRows().size()); }
    void SetItemSelected(int row, bool selected);
    int GetSelectionMark() const { return m_mark; }
    void SetSelectionMark(int row) { m_mark = row; }

    // State images (check boxes): image i of the list left of a row's first
    // cell; -1 shows none. The image list must outlive the control's use of it.
    void SetStateImageList(const CImageListEx* images);
    void SetItemStateImage(int row, int image);
    int GetItemStateImage(int row) const;
    // Pixels from the row's left edge of the last left click; -1 off any row.
    int lastClickX() const { return m_clickX; }

    void SetExtendedStyle(unsigned style) { m_exStyle = style; }
    unsigned GetExtendedStyle() const { return m_exStyle; }

    std::function<void()> onClick;
    std::function<void()> onDblClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A selection moved by the keyboard is reported as a click on the new
    // current row, so that what follows the selection follows it too.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTreeWidgetItem* row(int index) const;
    unsigned m_exStyle = 0;
    int m_mark = -1;
    int m_clickX = -1;
    const CImageListEx* m_stateImages = nullptr;
};
