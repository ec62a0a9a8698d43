/*
 * Runs dialogs described by tables, apart from the toolkit that shows them. CDialog talks to a
 * DlgHost: a QtDlgHost on screen, or a MemoryDlgHost when a modal driver is installed. attach()
 * connects the host and fills the controls through UpdateData(false); events come back through
 * dispatch(), and OnOK() reads the controls with UpdateData(true) before it ends the dialog. The
 * DDX functions move single values in either direction, and the Dlg control classes pass calls to
 * the host by id. With no host, these calls do nothing or return neutral values.
 */
#include "platform/vexaframe/VFDialog.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include <QDialog>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {
// Guards g_driver, which all dialogs share.
std::mutex g_driverMutex;
CDialog::ModalDriver g_driver;
constexpr int kClick = int(DlgEvent::Clicked);
}

const DlgControl* DlgTemplate::find(int id) const
{
    for (const DlgControl& c : controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// A group starts at a radio button with DLG_GROUP and runs to the next such button or the next
// control of another kind. For radios 1 (DLG_GROUP), 2, 3, 4 (DLG_GROUP), the group of 2 is {1, 2,
// 3}: the scan finds 2, still adds 3 and stops at 4.
std::vector<int> DlgTemplate::radioGroup(int id) const
{
    std::vector<int> group;
    bool found = false;
    for (const DlgControl& c : controls) {
        bool starts = c.kind != DlgKind::Radio || (c.style & DLG_GROUP);
        if (starts) {
            if (found)
                break;
            group.clear();
        }
        if (c.kind == DlgKind::Radio) {
            group.push_back(c.id);
            if (c.id == id)
                found = true;
        }
    }
    // The id was not a radio button; what is left in the vector is just the last run scanned.
    if (!found)
        group.clear();
    return group;
}

// --- data exchange ---

static void failExchange(CDataExchange* dx, int id, const char* message)
{
    // Set before the message box. The DDX calls that follow see the flag and return, so the user
    // gets one message per exchange.
    dx->failed = true;
    dx->failedId = id;
    HtmlMessageBox(message, MB_OK | MB_ICONWARNING, 0, 10.0, dx->m_pDlg ? dx->m_pDlg->window() : nullptr);
}

void DDX_Text(CDataExchange* dx, int id, vexa::VXString& value)
{
    // After a failure the remaining fields are left alone, but values stored before it stay
    // stored.
    if (dx->failed || !dx->host)
        return;
    if (dx->m_bSaveAndValidate)
        value = dx->host->getText(id);
    else
        dx->host->setText(id, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    if (dx->failed || !dx->host)
        return;
    if (!dx->m_bSaveAndValidate) {
        dx->host->setText(id, vexa::VXString::valueOf(value));
        return;
    }
    // Spaces around the number are accepted. "12a" fails because the scan stops at the "a", and
    // "3000000000" because it is beyond 32 bits. On failure value keeps its old content.
    vexa::VXString text = dx->host->getText(id).trimmed();
    errno = 0;
    char* end = nullptr;
    long long v = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    // The test for empty text must come first: strtoll() was not called then, and end is still
    // null.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        failExchange(dx, id, "Please enter an integer.");
        return;
    }
    value = int(v);
}

void DDX_Text(CDataExchange* dx, int id, double& value)
{
    if (dx->failed || !dx->host)
        return;
    if (!dx->m_bSaveAndValidate) {
        vexa::VXString s;
        s.format("%g", value);
        dx->host->setText(id, s);
        return;
    }
    vexa::VXString text = dx->host->getText(id).trimmed();
    // Decimal point only, whatever the locale.
    bool ok = !text.empty();
    double v = 0;
    if (ok) {
        // Reads an optional sign, digits and a point by hand. "-2.5" gives intPart 2 and frac 0.5,
        // so -2.5.
        size_t i = 0, n = text.size();
        bool neg = false, digits = false;
        if (text[i] == '+' || text[i] == '-')
            neg = text[i++] == '-';
        double intPart = 0, frac = 0, scale = 1;
        for (; i < n && std::isdigit((unsigned char)text[i]); ++i, digits = true)
            intPart = intPart * 10 + (text[i] - '0');
        // scale shrinks tenfold before each digit is added: ".25" adds 2 * 0.1 and then 5 * 0.01.
        if (i < n && text[i] == '.')
            for (++i; i < n && std::isdigit((unsigned char)text[i]); ++i, digits = true)
                frac += (text[i] - '0') * (scale /= 10);
        // At least one digit is needed, so "." fails; anything left over, as in "1,5", fails too,
        // and so do so many digits that intPart becomes infinite.
        ok = digits && i == n && std::isfinite(intPart);
        v = (intPart + frac) * (neg ? -1 : 1);
    }
    if (!ok) {
        failExchange(dx, id, "Please enter a number.");
        return;
    }
    value = v;
}

void DDX_Check(CDataExchange* dx, int id, BOOL& value)
{
    if (dx->failed || !dx->host)
        return;
    if (dx->m_bSaveAndValidate)
        value = dx->host->isChecked(id) ? TRUE : FALSE;
    else
        dx->host->setChecked(id, value != 0);
}

// The value is the position in the group and not an id: with the second button on it is 1, with
// none on it is -1. Loading -1 switches all of them off.
void DDX_Radio(CDataExchange* dx, int firstId, int& value)
{
    if (dx->failed || !dx->host || !dx->m_pDlg)
        return;
    std::vector<int> group = dx->m_pDlg->dialogTemplate().radioGroup(firstId);
    if (dx->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (dx->host->isChecked(group[i]))
                value = int(i);
        return;
    }
    for (size_t i = 0; i < group.size(); ++i)
        dx->host->setChecked(group[i], int(i) == value);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value)
{
    if (dx->failed || !dx->host)
        return;
    if (dx->m_bSaveAndValidate)
        value = dx->host->comboSelection(id);
    else
        dx->host->comboSelect(id, value);
}

// --- CDialog ---

CDialog::CDialog(const DlgTemplate& dialogTemplate, QWidget* parent) : m_template(&dialogTemplate), m_parent(parent) {}

// The dialog's own host keeps a reference to it, so the host goes first.
CDialog::~CDialog()
{
    DestroyWindow();
}

// Affects later DoModal() calls of all dialogs; an empty driver brings back the Qt window.
void CDialog::setModalDriver(ModalDriver driver)
{
    std::lock_guard<std::mutex> lock(g_driverMutex);
    g_driver = std::move(driver);
}

// m_host must be set before OnInitDialog(), which fills the controls through it.
void CDialog::attach(DlgHost& host)
{
    m_host = &host;
    m_result = 0;
    OnInitDialog();
}

void CDialog::detach() { m_host = nullptr; }

// Returns what EndDialog() was given. The host is a local object, so m_host points to it only
// during the call.
int CDialog::DoModal()
{
    ModalDriver driver;
    {
        std::lock_guard<std::mutex> lock(g_driverMutex);
        driver = g_driver;
    }
    // The dialog may already have a host, such as the modeless one from Create(); it is put back
    // at the end.
    DlgHost* outer = m_host;
    if (driver) {
        MemoryDlgHost mem(*m_template, *this);
        // Shown before attach(), so that an EndDialog() during OnInitDialog() can be told by the
        // window no longer being visible; the driver is then skipped.
        mem.showDialog(true);
        attach(mem);
        if (mem.isDialogVisible())
            driver(*this, mem);
        // A driver that returns without ending the dialog counts as Cancel.
        int r = mem.isDialogVisible() ? IDCANCEL : m_result;
        m_result = r;
        m_host = outer;
        return r;
    }
    QtDlgHost qt(*m_template, *this, m_parent, true);
    attach(qt);
    int r = qt.ended() ? m_result : qt.exec();
    m_result = r;
    // Must happen before qt is destroyed on return, or m_host would point to a dead host.
    m_host = outer;
    return r;
}

// Creates the window hidden; ShowWindow() shows it. A second call keeps the existing window and
// does not run OnInitDialog() again.
bool CDialog::Create()
{
    if (m_ownHost)
        return true;
    m_ownHost = std::make_unique<QtDlgHost>(*m_template, *this, m_parent, false);
    attach(*m_ownHost);
    return true;
}

void CDialog::ShowWindow(bool visible)
{
    if (m_host)
        m_host->showDialog(visible);
}

bool CDialog::IsWindowVisible() const { return m_host && m_host->isDialogVisible(); }

void CDialog::DestroyWindow()
{
    if (m_ownHost) {
        // A modal run may have put its own host in m_host, which must stay; only a pointer to the
        // host about to be destroyed is cleared.
        if (m_host == m_ownHost.get())
            m_host = nullptr;
        m_ownHost.reset();
    }
}

// The result is stored first, since the host may read it back through result().
void CDialog::EndDialog(int result)
{
    m_result = result;
    if (m_host)
        m_host->endDialog(result);
}

// False if a field was rejected. The DDX calls skip their work when there is no host, so that
// alone does not count as a failure.
bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange dx{saveAndValidate, this, m_host};
    DoDataExchange(&dx);
    return !dx.failed;
}

void CDialog::EnableControl(int id, bool enabled)
{
    if (m_host)
        m_host->enable(id, enabled);
}

bool CDialog::IsControlEnabled(int id) const { return m_host && m_host->isEnabled(id); }

void CDialog::SetWindowText(const vexa::VXString& caption)
{
    if (m_host)
        m_host->setCaption(caption);
}

QWidget* CDialog::window() const { return m_host ? m_host->window() : m_parent; }

void CDialog::onCommand(int id, std::function<void()> handler) { m_handlers[{id, kClick}] = std::move(handler); }

// Both ends belong to the range. Where ranges overlap, the one added last wins, because dispatch()
// searches backwards.
void CDialog::onCommandRange(int first, int last, std::function<void(int)> handler)
{
    m_ranges.push_back({first, last, std::move(handler)});
}

void CDialog::onNotify(int id, DlgEvent event, std::function<void()> handler)
{
    m_handlers[{id, int(event)}] = std::move(handler);
}

// An exact handler comes first, then for clicks the ranges, then OnOK() and OnCancel(). A handler
// registered for IDOK therefore replaces OnOK(), and must call it if it wants the validation.
void CDialog::dispatch(int id, DlgEvent event)
{
    auto it = m_handlers.find({id, int(event)});
    if (it != m_handlers.end()) {
        auto handler = it->second;   // a handler may replace itself
        handler();
        return;
    }
    if (event != DlgEvent::Clicked)
        return;
    for (auto r = m_ranges.rbegin(); r != m_ranges.rend(); ++r) {
        if (id >= r->first && id <= r->last) {
            // Copied because the handler may add a range, and the growing vector would move the
            // entry while it runs.
            auto handler = r->handler;
            handler(id);
            return;
        }
    }
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(false);
    return TRUE;
}

// If a field is rejected the dialog stays open, so the user can correct it.
void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// --- control references ---

int DlgListCtrl::InsertColumn(int column, const vexa::VXString& heading, int, int width)
{
    auto* h = host();
    return h ? h->listInsertColumn(m_id, column, heading, width) : -1;
}
// Both arguments are ignored: the host fits the columns itself.
void DlgListCtrl::SetColumnWidth(int, int) { if (auto* h = host()) h->listFitColumns(m_id); }
int DlgListCtrl::GetColumnCount() const { auto* h = host(); return h ? h->listColumnCount(m_id) : 0; }
int DlgListCtrl::InsertItem(int row, const vexa::VXString& text) { auto* h = host(); return h ? h->listInsertRow(m_id, row, text) : -1; }
bool DlgListCtrl::SetItemText(int row, int column, const vexa::VXString& text) { auto* h = host(); return h && h->listSetCell(m_id, row, column, text); }
vexa::VXString DlgListCtrl::GetItemText(int row, int column) const { auto* h = host(); return h ? h->listCell(m_id, row, column) : vexa::VXString(); }
bool DlgListCtrl::DeleteItem(int row) { auto* h = host(); return h && h->listDeleteRow(m_id, row); }
void DlgListCtrl::DeleteAllItems() { if (auto* h = host()) h->listDeleteAll(m_id); }
int DlgListCtrl::GetItemCount() const { auto* h = host(); return h ? h->listRowCount(m_id) : 0; }
// The host sets both colours of a cell together, so the present text colour is read and passed
// back unchanged.
void DlgListCtrl::SetCellBackgroundColor(int row, int column, COLORREF color)
{
    if (auto* h = host())
        h->listSetCellColors(m_id, row, column, h->listCellText(m_id, row, column), color);
}
void DlgListCtrl::SetCellTextColor(int row, int column, COLORREF color)
{
    if (auto* h = host())
        h->listSetCellColors(m_id, row, column, color, h->listCellBackground(m_id, row, column));
}
std::vector<int> DlgListCtrl::selectedRows() const { auto* h = host(); return h ? h->listSelection(m_id) : std::vector<int>(); }
int DlgListCtrl::firstSelected() const { auto s = selectedRows(); return s.empty() ? -1 : s.front(); }
int DlgListCtrl::lastSelected() const { auto s = selectedRows(); return s.empty() ? -1 : s.back(); }
void DlgListCtrl::SetItemSelected(int row, bool selected) { if (auto* h = host()) h->listSelect(m_id, row, selected); }
int DlgListCtrl::GetSelectionMark() const { auto* h = host(); return h ? h->listSelectionMark(m_id) : -1; }
void DlgListCtrl::SetSelectionMark(int row) { if (auto* h = host()) h->listSetSelectionMark(m_id, row); }
void DlgListCtrl::SetExtendedStyle(unsigned options) { if (auto* h = host()) h->listSetOptions(m_id, options); }
void DlgListCtrl::SetStateImageList(const CImageListEx* images) { if (auto* h = host()) h->listSetStateImages(m_id, images); }
void DlgListCtrl::SetItemStateImage(int row, int image) { if (auto* h = host()) h->listSetItemStateImage(m_id, row, image); }
int DlgListCtrl::GetItemStateImage(int row) const { auto* h = host(); return h ? h->listItemStateImage(m_id, row) : -1; }
int DlgListCtrl::lastClickX() const { auto* h = host(); return h ? h->listClickX(m_id) : -1; }

void DlgComboBox::ResetContent() { if (auto* h = host()) h->comboReset(m_id); }
int DlgComboBox::AddString(const vexa::VXString& text) { auto* h = host(); return h ? h->comboAdd(m_id, text) : -1; }
int DlgComboBox::GetCount() const { auto* h = host(); return h ? h->comboCount(m_id) : 0; }
int DlgComboBox::GetCurSel() const { auto* h = host(); return h ? h->comboSelection(m_id) : -1; }
void DlgComboBox::SetCurSel(int index) { if (auto* h = host()) h->comboSelect(m_id, index); }
vexa::VXString DlgComboBox::GetLBText(int index) const { auto* h = host(); return h ? h->comboItem(m_id, index) : vexa::VXString(); }

// Both colours are kept here because the host takes them as a pair. Without a host a colour is
// only remembered, and goes out with the next colour call that finds one.
void DlgColorStatic::SetTextColor(COLORREF color) { m_text = color; if (auto* h = host()) h->setColors(m_id, m_text, m_bg); }
void DlgColorStatic::SetBackgroundColor(COLORREF color) { m_bg = color; if (auto* h = host()) h->setColors(m_id, m_text, m_bg); }
void DlgColorStatic::SetPadding(const GPadding& padding) { if (auto* h = host()) h->setPadding(m_id, padding); }

bool DlgPicture::LoadImageW(const vexa::VXString& path) { auto* h = host(); return h && h->loadPicture(m_id, path); }
