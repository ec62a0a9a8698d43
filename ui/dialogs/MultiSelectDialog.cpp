/*
 * Shows a list of items with tick boxes and hands the ticks back as a set of bits, bit i for item
 * i. The caller gives items and ticks to setItems before showing the dialog and collects the
 * result with getFlags. A click in the box flips the bit in m_ticks at once, so the bits stay
 * changed after Cancel too, and the caller must look at the dialog's result before using them.
 */
#include "ui/dialogs/MultiSelectDialog.h"
#include <QPainter>

namespace {

const DlgTemplate kTemplate{
    MultiSelectDialog::IDD, "Multi-Selection", 263, 193,
    {
        {MultiSelectDialog::IDC_PROMPT, DlgKind::Label, "Please select", 6, 6, 251, 12},
        {MultiSelectDialog::IDC_LIST, DlgKind::List, "", 6, 23, 251, 144, DLG_MULTISEL | DLG_NOHEADER},
        {IDOK, DlgKind::DefButton, "OK", 77, 173, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 137, 173, 50, 14},
    }};

// Drawn when the library's icons are not loaded, so the ticks still show.
QImage drawnBox(int image)
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    // The half-pixel corners put the one-pixel pen on pixel centres, 2.5 to 13.5, so the frame
    // stays sharp with antialiasing on.
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
    p.setPen(QPen(Qt::black, 2));
    if (image == MultiSelectDialog::ImageTicked) {
        p.drawLine(QPointF(4.5, 8), QPointF(7, 11));
        p.drawLine(QPointF(7, 11), QPointF(12, 5));
    } else if (image == MultiSelectDialog::ImageCrossed) {
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    }
    return img;
}

} // namespace

MultiSelectDialog::MultiSelectDialog(const vexa::VXString& title, const vexa::VXString& prompt, QWidget* parent)
    : CDialog(kTemplate, parent), m_title(title), m_prompt(prompt)
{
    m_images.Create(16, 16, 1, 0, 2);
    m_images.SetBkColor(0xffffff);
    const unsigned icons[] = {314, 317, 315};
    // The position in the image list is the number later passed to SetItemStateImage. A failed
    // icon is replaced in the same pass, so the images after it keep their positions.
    for (int i = 0; i < 3; ++i)
        if (m_images.Add(icons[i]) < 0)
            m_images.Add(drawnBox(i));
    onNotify(IDC_LIST, DlgEvent::ListClick, [this] { OnListClick(); });
}

MultiSelectDialog::~MultiSelectDialog() = default;

void MultiSelectDialog::setItems(const vexa::VXStringArray& items, const vexa::VXFlags& ticks)
{
    m_items = items;
    m_ticks = ticks;
    // Every item owns a bit, whatever size the caller's set had.
    if (m_ticks.bitCount() < m_items.size())
        m_ticks.resize(m_items.size());
}

void MultiSelectDialog::getFlags(vexa::VXFlags& ticks) const { ticks = m_ticks; }

void MultiSelectDialog::DoDataExchange(CDataExchange* dx)
{
    // Without this return, reading the fields would go on to rebuild the list.
    if (dx->m_bSaveAndValidate)
        return;   // the ticks live in m_ticks; nothing to read back
    m_list.DeleteAllItems();
    // DeleteAllItems leaves the columns, so a repeated exchange must not insert a second one.
    if (m_list.GetColumnCount() == 0)
        m_list.InsertColumn(0, "");
    m_list.SetStateImageList(&m_images);
    for (int i = 0; i < m_items.size(); ++i) {
        int row = m_list.InsertItem(i, m_items.get(i));
        // Rows are inserted in item order, so row, item and bit share one index; OnListClick
        // relies on this.
        m_list.SetItemStateImage(row, m_ticks.getBit(i) ? ImageTicked : ImageEmpty);
    }
    m_list.SetColumnWidth(0, -2);
    if (DlgHost* h = dx->host) {
        h->setText(IDC_PROMPT, m_prompt);
        h->setCaption(m_title);
    }
}

void MultiSelectDialog::OnListClick()
{
    int item = m_list.GetSelectionMark();
    int x = m_list.lastClickX();
    // Only clicks from 0 up to but not including kBoxWidth toggle; a click further right, on the
    // text, leaves the tick as it is.
    if (item < 0 || item >= m_items.size() || x < 0 || x >= kBoxWidth)
        return;
    bool tick = !m_ticks.getBit(item);
    m_ticks.setBit(item, tick);
    m_list.SetItemStateImage(item, tick ? ImageTicked : ImageEmpty);
}
