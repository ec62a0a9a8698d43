/*
 * Shows a flat table on QTreeWidget: a row is a top-level item, and its cells' texts and brushes
 * live in that item. Methods that work on one existing row find it through row(), so a bad index
 * changes nothing or yields a default. Inserting and deleting move m_mark along with the row it
 * marks. The release and key handlers let Qt update the selection first, then record mark and
 * click position, and call onClick last, so the callback reads settled state.
 */
#include "platform/vexaframe/CColorListCtrl.h"
#include "platform/vexaframe/ColorControls.h"
#include "platform/vexaframe/VFColor.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace {
constexpr int kStateRole = Qt::UserRole + 1;
QString q(const vexa::VXString& s) { return QString::fromUtf8(s.data(), int(s.size())); }
}

CColorListCtrl::CColorListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Spares Qt measuring each row, on condition that all rows are equally tall.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnCount(0);
    header()->setStretchLastSection(false);
}

QTreeWidgetItem* CColorListCtrl::row(int index) const
{
    return index >= 0 && index < topLevelItemCount() ? topLevelItem(index) : nullptr;
}

int CColorListCtrl::InsertColumn(int column, const vexa::VXString& heading, int, int width)
{
    int n = columnCount();
    // Positions out of range are clamped: with 3 columns, 9 becomes 3, and the caller gets back
    // the position used.
    column = std::clamp(column, 0, n);
    QStringList labels;
    for (int i = 0; i < n; ++i)
        labels << headerItem()->text(i);
    labels.insert(column, q(heading));
    setColumnCount(n + 1);
    setHeaderLabels(labels);
    // Cells move right with the new column.
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* it = topLevelItem(r);
        // Runs from the right so that no cell is overwritten before it is copied: with n = 3 and
        // column = 1, cell 3 takes 2, then 2 takes 1, and cell 1 is emptied below. State images
        // stay in column 0.
        for (int c = n; c > column; --c) {
            it->setText(c, it->text(c - 1));
            it->setBackground(c, it->background(c - 1));
            it->setForeground(c, it->foreground(c - 1));
        }
        it->setText(column, QString());
        it->setBackground(column, QBrush());
        it->setForeground(column, QBrush());
    }
    SetColumnWidth(column, width);
    return column;
}

void CColorListCtrl::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= columnCount())
        return;
    if (width < 0)
        resizeColumnToContents(column);
    else
        setColumnWidth(column, width);
}

void CColorListCtrl::fitColumns()
{
    for (int c = 0; c < columnCount(); ++c)
        resizeColumnToContents(c);
}

int CColorListCtrl::InsertItem(int index, const vexa::VXString& text)
{
    index = std::clamp(index, 0, topLevelItemCount());
    auto* it = new QTreeWidgetItem();
    it->setText(0, q(text));
    insertTopLevelItem(index, it);
    // A row put at or above the mark pushes the marked row down: mark 2, insert at 2, mark 3.
    // Without a mark, -1 is below any clamped index and stays.
    if (m_mark >= index)
        ++m_mark;
    return index;
}

bool CColorListCtrl::SetItemText(int r, int column, const vexa::VXString& text)
{
    QTreeWidgetItem* it = row(r);
    // The max lets column 0 be written before any column exists.
    if (!it || column < 0 || column >= std::max(1, columnCount()))
        return false;
    it->setText(column, q(text));
    return true;
}

vexa::VXString CColorListCtrl::GetItemText(int r, int column) const
{
    QTreeWidgetItem* it = row(r);
    return it ? vexa::VXString(it->text(column).toStdString()) : vexa::VXString();
}

bool CColorListCtrl::DeleteItem(int r)
{
    QTreeWidgetItem* it = row(r);
    if (!it)
        return false;
    // Taking the item out hands its ownership to the caller, hence the delete.
    delete takeTopLevelItem(r);
    if (m_mark == r)
        m_mark = -1;
    else if (m_mark > r)
        --m_mark;
    return true;
}

void CColorListCtrl::DeleteAllItems()
{
    clear();
    m_mark = -1;
}

void CColorListCtrl::SetCellBackgroundColor(int r, int column, COLORREF color)
{
    if (QTreeWidgetItem* it = row(r)) {
        // An invalid QColor clears the cell's brush, and the getter then reports VF_COLOR_DEFAULT.
        QColor c = colorToQt(color);
        it->setBackground(column, c.isValid() ? QBrush(c) : QBrush());
    }
}

void CColorListCtrl::SetCellTextColor(int r, int column, COLORREF color)
{
    if (QTreeWidgetItem* it = row(r)) {
        QColor c = colorToQt(color);
        it->setForeground(column, c.isValid() ? QBrush(c) : QBrush());
    }
}

COLORREF CColorListCtrl::GetCellBackgroundColor(int r, int column) const
{
    QTreeWidgetItem* it = row(r);
    return it && it->background(column).style() != Qt::NoBrush ? colorFromQt(it->background(column).color()) : VF_COLOR_DEFAULT;
}

COLORREF CColorListCtrl::GetCellTextColor(int r, int column) const
{
    QTreeWidgetItem* it = row(r);
    return it && it->foreground(column).style() != Qt::NoBrush ? colorFromQt(it->foreground(column).color()) : VF_COLOR_DEFAULT;
}

void CColorListCtrl::setMultipleSelection(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

std::vector<int> CColorListCtrl::selectedRows() const
{
    std::vector<int> rows;
    for (int r = 0; r < topLevelItemCount(); ++r)
        if (topLevelItem(r)->isSelected())
            rows.push_back(r);
    return rows;
}

void CColorListCtrl::SetItemSelected(int r, bool selected)
{
    if (QTreeWidgetItem* it = row(r)) {
        // Dropping the old selection first leaves at most one row selected in single mode.
        if (selected && selectionMode() == QAbstractItemView::SingleSelection)
            clearSelection();
        it->setSelected(selected);
    }
}

void CColorListCtrl::SetStateImageList(const CImageListEx* images)
{
    m_stateImages = images;
    if (images)
        setIconSize(QSize(images->imageSize().cx, images->imageSize().cy));
    // Icons are rebuilt from the stored indexes, so images may be set before their list; a null
    // list removes the icons.
    for (int r = 0; r < topLevelItemCount(); ++r)
        SetItemStateImage(r, GetItemStateImage(r));
}

void CColorListCtrl::SetItemStateImage(int r, int image)
{
    QTreeWidgetItem* it = row(r);
    if (!it)
        return;
    it->setData(0, kStateRole, image);
    QImage img = m_stateImages && image >= 0 ? m_stateImages->image(image) : QImage();
    it->setIcon(0, img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img)));
}

int CColorListCtrl::GetItemStateImage(int r) const
{
    QTreeWidgetItem* it = row(r);
    QVariant v = it ? it->data(0, kStateRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void CColorListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        QPoint pos = event->position().toPoint();
        QTreeWidgetItem* it = itemAt(pos);
        // Both values are viewport coordinates, so scrolling sideways does no harm: row left at
        // -40, click at 10, result 50. A click on empty space gives -1 but keeps the old mark.
        m_clickX = it ? pos.x() - visualItemRect(it).left() : -1;
        if (it)
            m_mark = indexOfTopLevelItem(it);
        if (onClick)
            onClick();
    }
}

void CColorListCtrl::keyPressEvent(QKeyEvent* event)
{
    std::vector<int> before = selectedRows();
    QTreeWidget::keyPressEvent(event);
    if (selectedRows() == before)
        return;
    if (QTreeWidgetItem* it = currentItem())
        m_mark = indexOfTopLevelItem(it);
    // A key has no position; a stale one could pass for a click on the state image.
    m_clickX = -1;
    if (onClick)
        onClick();
}

void CColorListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    // Qt also sends a release for each press, so onClick runs before onDblClick too.
    if (event->button() == Qt::LeftButton && onDblClick)
        onDblClick();
}
