// The dialog layer of the editing dialogs.
//
// A dialog is described by a table of controls (DlgTemplate: id, kind, text,
// rectangle in dialog units, style bits). A CDialog subclass holds the
// dialog's fields and rules; it talks to its controls only through a DlgHost,
// addressed by control id. Two hosts exist: the Qt host (a QDialog with real
// widgets, used by DoModal and Create) and the in-memory host (MemoryDlgHost,
// for tests: it keeps every control's state and lets a test click, type and
// select as a user would). So each dialog's rules are testable without
// widgets, and the same code drives the real window.
//
// Events reach the dialog through dispatch(id, event): handlers by id and
// event, then handlers by id range (clicks only), then OK/Cancel, which run
// OnOK and OnCancel. Programmatic changes (setText, select...) never raise
// events; only user actions do. (Win32 also sends EN_CHANGE on SetWindowText;
// here that would loop through OnFieldChanged, so it is not reproduced.)
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/GMargin.h"
#include "platform/vexaframe/VFTypes.h"
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;
class CDialog;
class CImageListEx;
class MemoryDlgHost;

enum class DlgKind {
    Label,       // static text
    Edit,        // one-line edit (DLG_MULTILINE: several lines)
    Button,      // push button
    DefButton,   // default push button (Enter)
    CheckBox,    // auto check box
    Radio,       // auto radio button; DLG_GROUP starts a group
    DropList,    // drop-down list (choose only)
    DropCombo,   // drop-down combo box (choose or type)
    List,        // report list: columns, rows, cell colours, selection
    ColorStatic, // coloured sample or swatch
    HtmlStatic,  // HTML text
    Picture,     // picture box
    GroupBox,    // frame with a caption
};

enum : unsigned {
    DLG_GROUP = 0x1,      // starts a radio group
    DLG_BORDER = 0x2,
    DLG_CENTER = 0x4,     // centred text
    DLG_MULTILINE = 0x8,
    DLG_READONLY = 0x10,
    DLG_DISABLED = 0x20,  // created disabled
    DLG_NUMBER = 0x40,    // digits only
    DLG_MULTISEL = 0x80,  // list with multiple selection
    DLG_HIDDEN = 0x100,
    DLG_RIGHT = 0x200,    // right-aligned text
    DLG_NOHEADER = 0x400, // list without column headings
};

struct DlgControl {
    int id;
    DlgKind kind;
    const char* text;
    int x, y, cx, cy;   // dialog units
    unsigned style = 0;
};

struct DlgTemplate {
    unsigned resourceId;
    const char* caption;
    int cx, cy;         // dialog units
    std::vector<DlgControl> controls;

    const DlgControl* find(int id) const;
    // Ids of the radio group holding id, in table order (empty if id is no radio).
    std::vector<int> radioGroup(int id) const;
};

enum class DlgEvent { Clicked, Changed, SelChange, ListClick, ListDblClick };

// What a dialog may ask of its controls. Unknown ids are ignored (reads
// return empty values).
class DlgHost {
public:
    virtual ~DlgHost() = default;

    virtual bool hasControl(int id) const = 0;
    virtual vexa::VXString getText(int id) const = 0;
    virtual void setText(int id, const vexa::VXString& text) = 0;
    virtual bool isChecked(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;   // a radio unchecks its group
    virtual bool isEnabled(int id) const = 0;
    virtual void enable(int id, bool enabled) = 0;
    virtual void showControl(int id, bool visible) = 0;

    virtual void comboReset(int id) = 0;
    virtual int comboAdd(int id, const vexa::VXString& text) = 0;
    virtual int comboCount(int id) const = 0;
    virtual int comboSelection(int id) const = 0;        // -1 none
    virtual void comboSelect(int id, int index) = 0;
    virtual vexa::VXString comboItem(int id, int index) const = 0;

    virtual int listInsertColumn(int id, int column, const vexa::VXString& heading, int width) = 0;
    virtual int listColumnCount(int id) const = 0;
    virtual void listFitColumns(int id) = 0;
    virtual int listInsertRow(int id, int row, const vexa::VXString& text) = 0;
    virtual bool listDeleteRow(int id, int row) = 0;
    virtual void listDeleteAll(int id) = 0;
    virtual int listRowCount(int id) const = 0;
    virtual bool listSetCell(int id, int row, int column, const vexa::VXString& text) = 0;
    virtual vexa::VXString listCell(int id, int row, int column) const = 0;
    virtual void listSetCellColors(int id, int row, int column, COLORREF text, COLORREF background) = 0;
    virtual COLORREF listCellBackground(int id, int row, int column) const = 0;
    virtual COLORREF listCellText(int id, int row, int column) const = 0;
    virtual std::vector<int> listSelection(int id) const = 0;  // ascending
    virtual void listSelect(int id, int row, bool selected) = 0;
    virtual int listSelectionMark(int id) const = 0;
    virtual void listSetSelectionMark(int id, int row) = 0;
    virtual void listSetOptions(int id, unsigned options) = 0;
    // State images (a check box per row): shown left of a row's first cell,
    // by index into the list's image list; -1 shows none.
    virtual void listSetStateImages(int id, const CImageListEx* images) {}
    virtual void listSetItemStateImage(int id, int row, int image) {}
    virtual int listItemStateImage(int id, int row) const { return -1; }
    // Where the last click on the list fell, in pixels from the left edge of
    // the row it hit; -1 when it hit no row or the host cannot tell.
    virtual int listClickX(int id) const { return -1; }

    virtual void setColors(int id, COLORREF text, COLORREF background) = 0;
    virtual void setPadding(int id, const GPadding& padding) = 0;
    virtual bool loadPicture(int id, const vexa::VXString& path) = 0;

    virtual void setCaption(const vexa::VXString& caption) = 0;
    virtual void showDialog(bool visible) = 0;
    virtual bool isDialogVisible() const = 0;
    // Modal: leave the loop with result. Modeless: hide.
    virtual void endDialog(int result) = 0;
    // The window to parent message boxes and colour choosers on (null in memory).
    virtual QWidget* window() const { return nullptr; }
};

struct CDataExchange {
    bool m_bSaveAndValidate;
    CDialog* m_pDlg;
    DlgHost* host;
    bool failed = false;
    int failedId = 0;
};

// Field <-> control. In save mode a text that is no number fails the
// exchange (a warning is shown, later exchanges of the pass are skipped and
// UpdateData returns false); the field keeps its old value.
void DDX_Text(CDataExchange* dx, int id, vexa::VXString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Check(CDataExchange* dx, int id, BOOL& value);
// Index of the checked button in the group starting at firstId (-1 none).
void DDX_Radio(CDataExchange* dx, int firstId, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);

class CDialog {
public:
    explicit CDialog(const DlgTemplate& dialogTemplate, QWidget* parent = nullptr);
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    virtual ~CDialog();

    // Modal run; IDOK or IDCANCEL (or what EndDialog gave).
    int DoModal();
    // Modeless: builds the window (hidden) and runs OnInitDialog once.
    bool Create();
    void ShowWindow(bool visible);
    bool IsWindowVisible() const;
    void DestroyWindow();

    void EndDialog(int result);
    int result() const { return m_result; }
    bool UpdateData(bool saveAndValidate = true);

    void EnableControl(int id, bool enabled);
    bool IsControlEnabled(int id) const;
    void SetWindowText(const vexa::VXString& caption);

    const DlgTemplate& dialogTemplate() const { return *m_template; }
    QWidget* parentWindow() const { return m_parent; }
    DlgHost* host() const { return m_host; }
    // Parent for message boxes and choosers opened from the dialog.
    QWidget* window() const;

    // Handlers. A later registration for the same id and event replaces the
    // earlier one.
    void onCommand(int id, std::function<void()> handler);
    void onCommandRange(int first, int last, std::function<void(int id)> handler);
    void onNotify(int id, DlgEvent event, std::function<void()> handler);

    // Hosts call these.
    void attach(DlgHost& host);   // runs OnInitDialog
    void detach();
    void dispatch(int id, DlgEvent event);

    // Tests: while set, DoModal runs the dialog on a MemoryDlgHost and calls
    // the driver, which acts as the user; DoModal then returns the result
    // (IDCANCEL when the driver left the dialog open).
    using ModalDriver = std::function<void(CDialog& dialog, MemoryDlgHost& host)>;
    static void setModalDriver(ModalDriver driver);

protected:
    // Base: UpdateData(false); TRUE.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* dx) {}
    // Base: UpdateData(true), then EndDialog(IDOK) when that succeeded.
    virtual void OnOK();
    // Base: EndDialog(IDCANCEL).
    virtual void OnCancel();

private:
    struct Range { int first, last; std::function<void(int)> handler; };
    const DlgTemplate* m_template;
    QWidget* m_parent;
    DlgHost* m_host = nullptr;
    std::unique_ptr<DlgHost> m_ownHost;   // modeless window
    std::map<std::pair<int, int>, std::function<void()>> m_handlers;
    std::vector<Range> m_ranges;
    int m_result = 0;
};

// Dialog fields that stand for a control: they forward to the dialog's host
// by id and do nothing while the dialog has no window.
class DlgControlRef {
public:
    DlgControlRef(CDialog& dialog, int id) : m_dialog(&dialog), m_id(id) {}
    int id() const { return m_id; }
    void EnableWindow(bool enabled) { if (auto* h = host()) h->enable(m_id, enabled); }
    void SetWindowText(const vexa::VXString& text) { if (auto* h = host()) h->setText(m_id, text); }
    vexa::VXString GetWindowText() const { auto* h = host(); return h ? h->getText(m_id) : vexa::VXString(); }

protected:
    DlgHost* host() const { return m_dialog->host(); }
    CDialog* m_dialog;
    int m_id;
};

class DlgListCtrl : public DlgControlRef {
public:
    using DlgControlRef::DlgControlRef;
    int InsertColumn(int column, const vexa::VXString& heading, int format = 0, int width = -1);
    void SetColumnWidth(int column, int width);   // -1, -2: fit every column
    int GetColumnCount() const;
    int InsertItem(int row, const vexa::VXString& text);
    bool SetItemText(int row, int column, const vexa::VXString& text);
    vexa::VXString GetItemText(int row, int column) const;
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const;
    void SetCellBackgroundColor(int row, int column, COLORREF color);
    void SetCellTextColor(int row, int column, COLORREF color);
    std::vector<int> selectedRows() const;
    int GetSelectedCount() const { return int(selectedRows().size()); }
    int firstSelected() const;   // -1 none
    int lastSelected() const;    // -1 none
    void SetItemSelected(int row, bool selected);
    int GetSelectionMark() const;
    void SetSelectionMark(int row);
    void SetExtendedStyle(unsigned options);
    void SetStateImageList(const CImageListEx* images);
    void SetItemStateImage(int row, int image);
    int GetItemStateImage(int row) const;
    int lastClickX() const;
};

class DlgComboBox : public DlgControlRef {
public:
    using DlgControlRef::DlgControlRef;
    void ResetContent();
    int AddString(const vexa::VXString& text);
    int GetCount() const;
    int GetCurSel() const;
    void SetCurSel(int index);
    vexa::VXString GetLBText(int index) const;
};

class DlgColorStatic : public DlgControlRef {
public:
    using DlgControlRef::DlgControlRef;
    void SetTextColor(COLORREF color);
    void SetBackgroundColor(COLORREF color);
    void SetPadding(const GPadding& padding);

private:
    COLORREF m_text = VF_COLOR_DEFAULT, m_bg = VF_COLOR_DEFAULT;
};

class DlgPicture : public DlgControlRef {
public:
    using DlgControlRef::DlgControlRef;
    bool LoadImageW(const vexa::VXString& path);
};
