// The two hosts of the dialog layer (see VFDialog.h).
#pragma once
#include "platform/vexaframe/VFDialog.h"
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

class QDialog;
class QWidget;

// Controls kept in memory; a test acts as the user through click, type,
// selectCombo, clickRow and dblClickRow. Disabled or hidden controls take no
// user action (the call returns false), as a real window would not.
class MemoryDlgHost : public DlgHost {
public:
    MemoryDlgHost(const DlgTemplate& dialogTemplate, CDialog& dialog);

    // User actions.
    bool click(int id);
    bool type(int id, const vexa::VXString& text);
    bool selectCombo(int id, int index);
    // Selects one row (row -1 clears the selection; extend adds to it).
    bool clickRow(int id, int row, bool extend = false);
    // The same, the click falling x pixels from the row's left edge.
    bool clickRowAt(int id, int row, int x, bool extend = false);
    bool dblClickRow(int id, int row);
    bool pressEscape();
    bool pressEnter();

    bool ended() const { return m_ended; }
    int endResult() const { return m_endResult; }
    const vexa::VXString& caption() const { return m_caption; }
    COLORREF textColor(int id) const;
    COLORREF backgroundColor(int id) const;
    const vexa::VXString& picture(int id) const;
    bool isVisible(int id) const;

    bool hasControl(int id) const override;
    vexa::VXString getText(int id) const override;
    void setText(int id, const vexa::VXString& text) override;
    bool isChecked(int id) const override;
    void setChecked(int id, bool checked) override;
    bool isEnabled(int id) const override;
    void enable(int id, bool enabled) override;
    void showControl(int id, bool visible) override;
    void comboReset(int id) override;
    int comboAdd(int id, const vexa::VXString& text) override;
    int comboCount(int id) const override;
    int comboSelection(int id) const override;
    void comboSelect(int id, int index) override;
    vexa::VXString comboItem(int id, int index) const override;
    int listInsertColumn(int id, int column, const vexa::VXString& heading, int width) override;
    int listColumnCount(int id) const override;
    void listFitColumns(int id) override {}
    int listInsertRow(int id, int row, const vexa::VXString& text) override;
    bool listDeleteRow(int id, int row) override;
    void listDeleteAll(int id) override;
    int listRowCount(int id) const override;
    bool listSetCell(int id, int row, int column, const vexa::VXString& text) override;
    vexa::VXString listCell(int id, int row, int column) const override;
    void listSetCellColors(int id, int row, int column, COLORREF text, COLORREF background) override;
    COLORREF listCellBackground(int id, int row, int column) const override;
    COLORREF listCellText(int id, int row, int column) const override;
    std::vector<int> listSelection(int id) const override;
    void listSelect(int id, int row, bool selected) override;
    int listSelectionMark(int id) const override;
    void listSetSelectionMark(int id, int row) override;
    void listSetOptions(int id, unsigned options) override;
    unsigned listOptions(int id) const;
    void listSetItemStateImage(int id, int row, int image) override;
    int listItemStateImage(int id, int row) const override;
    int listClickX(int id) const override;
    void setColors(int id, COLORREF text, COLORREF background) override;
    void setPadding(int id, const GPadding&) override {}
    bool loadPicture(int id, const vexa::VXString& path) override;
    void setCaption(const vexa::VXString& caption) override { m_caption = caption; }
    // pressEnter clicks this one (at first the template's default button).
    void setDefaultButton(int id) override { m_defaultId = id; }
    int defaultButton() const;
    void setEraseHandler(EraseHandler handler) override { m_erase = std::move(handler); }
    // Runs the erase handler as a paint would; false when there is none or
    // it left the background to the default.
    bool eraseBackground(XDC& dc, const CRect& client) const { return m_erase && m_erase(dc, client); }
    void showDialog(bool visible) override { m_visible = visible; }
    bool isDialogVisible() const override { return m_visible; }
    void endDialog(int result) override;

private:
    struct Cell { vexa::VXString text; COLORREF fg = VF_COLOR_DEFAULT, bg = VF_COLOR_DEFAULT; };
    struct Row { std::vector<Cell> cells; bool selected = false; int state = -1; };
    struct Control {
        DlgKind kind{};
        vexa::VXString text;
        bool checked = false, enabled = true, visible = true, multiSel = false;
        std::vector<vexa::VXString> items;
        int selection = -1;
        std::vector<vexa::VXString> columns;
        std::vector<Row> rows;
        int mark = -1;
        int clickX = -1;
        unsigned options = 0;
        COLORREF fg = VF_COLOR_DEFAULT, bg = VF_COLOR_DEFAULT;
        vexa::VXString picture;
    };
    Control* get(int id);
    const Control* get(int id) const;
    Row* row(int id, int r);
    const Row* row(int id, int r) const;
    bool usable(int id) const;

    const DlgTemplate& m_template;
    CDialog& m_dialog;
    std::map<int, Control> m_controls;
    vexa::VXString m_caption;
    bool m_visible = false, m_ended = false;
    int m_endResult = 0;
    int m_defaultId = 0;   // 0: the template's
    EraseHandler m_erase;
};

// A QDialog built from the template: widgets placed in dialog units, the
// default button on Enter, Escape and the close box as Cancel.
class QtDlgHost : public DlgHost {
public:
    // A modeless dialog is not the parent's child (it outlives no window it
    // belongs to): it is kept above the parent's window as its transient.
    QtDlgHost(const DlgTemplate& dialogTemplate, CDialog& dialog, QWidget* parent, bool modal);
    ~QtDlgHost() override;

    int exec();
    bool ended() const { return m_ended; }
    QDialog* dialogWidget() const;
    QWidget* control(int id) const;
    // Pixels of one dialog unit, horizontally and vertically, times 4 and 8
    // (horizontally rounded: the layout uses the unrounded average width).
    int baseUnitX() const { return m_baseX; }
    int baseUnitY() const { return m_baseY; }

    bool hasControl(int id) const override;
    vexa::VXString getText(int id) const override;
    void setText(int id, const vexa::VXString& text) override;
    bool isChecked(int id) const override;
    void setChecked(int id, bool checked) override;
    bool isEnabled(int id) const override;
    void enable(int id, bool enabled) override;
    void showControl(int id, bool visible) override;
    void comboReset(int id) override;
    int comboAdd(int id, const vexa::VXString& text) override;
    int comboCount(int id) const override;
    int comboSelection(int id) const override;
    void comboSelect(int id, int index) override;
    vexa::VXString comboItem(int id, int index) const override;
    int listInsertColumn(int id, int column, const vexa::VXString& heading, int width) override;
    int listColumnCount(int id) const override;
    void listFitColumns(int id) override;
    int listInsertRow(int id, int row, const vexa::VXString& text) override;
    bool listDeleteRow(int id, int row) override;
    void listDeleteAll(int id) override;
    int listRowCount(int id) const override;
    bool listSetCell(int id, int row, int column, const vexa::VXString& text) override;
    vexa::VXString listCell(int id, int row, int column) const override;
    void listSetCellColors(int id, int row, int column, COLORREF text, COLORREF background) override;
    COLORREF listCellBackground(int id, int row, int column) const override;
    COLORREF listCellText(int id, int row, int column) const override;
    std::vector<int> listSelection(int id) const override;
    void listSelect(int id, int row, bool selected) override;
    int listSelectionMark(int id) const override;
    void listSetSelectionMark(int id, int row) override;
    void listSetOptions(int id, unsigned options) override;
    void listSetStateImages(int id, const CImageListEx* images) override;
    void listSetItemStateImage(int id, int row, int image) override;
    int listItemStateImage(int id, int row) const override;
    int listClickX(int id) const override;
    void setColors(int id, COLORREF text, COLORREF background) override;
    void setPadding(int id, const GPadding& padding) override;
    bool loadPicture(int id, const vexa::VXString& path) override;
    void setCaption(const vexa::VXString& caption) override;
    void setDefaultButton(int id) override;
    void setEraseHandler(EraseHandler handler) override;
    void showDialog(bool visible) override;
    bool isDialogVisible() const override;
    void endDialog(int result) override;
    QWidget* window() const override;

    // The texts of the built dialog that its controls cannot show whole with
    // the dialog font, one line each ("1030 \"Loop continuously\": needs 90 x 24
    // in 82 x 22"); empty when every text fits.
    std::vector<std::string> textsThatDoNotFit() const;
    // The same for a template built on its own, as one text (a line per cut
    // text; empty when all fit).
    static std::string textsThatDoNotFit(const DlgTemplate& dialogTemplate);

private:
    class Window;
    void build();
    std::vector<QWidget*> m_built;   // one per template control, in table order
    const DlgTemplate& m_template;
    CDialog& m_dialog;
    bool m_modal;
    QPointer<QWidget> m_owner;   // a modeless dialog's parent
    bool m_ended = false;
    int m_baseX = 6, m_baseY = 13;
    std::unique_ptr<Window> m_window;
    std::map<int, QWidget*> m_controls;
};
