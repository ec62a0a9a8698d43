/*
 * Builds the main window of the manager as nested splitters, with three floating windows beside
 * it, and drives its start and exit. createWindow leads through create() to init, which restores
 * the placement, adds the panes and then makes the floating windows; the accessors at the end
 * return null until that has happened. Header buttons send command ids to HeaderPane::onCommand,
 * which passes the work to theMgrBase or KestlibProgram. WindowCtrlWnd watches the floating
 * windows and shows or hides them. The exit runs through MainWnd::onClose, which may refuse, and
 * otherwise stops the background work in a fixed order before it ends the event loop.
 */
#include "programs/manager/MainWnd.h"
#include "ui/KestlibProgram.h"

#include <algorithm>
#include <chrono>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include "interfaces/DMXController.h"
#include "interfaces/DMXControllerManager.h"
#include "manager/Kestlib.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/XDC.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include <QIcon>
#include "platform/vexawin/VNWindowPlacement.h"
#include "programs/manager/HeaderLayout.h"
#include "ui/KestlibImageTable.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/MasterDeviceWnd.h"
#include "ui/show/Button.h"
#include "ui/show/SceneCtrlWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/UniverseListWnd.h"

namespace {

// The three bytes of each of these greys are equal, so they look the same whether read as RGB or
// as a COLORREF's BGR order.
constexpr COLORREF kPaneGrey = 0x969696;
constexpr COLORREF kLightGrey = 0xC8C8C8;
constexpr COLORREF kDark = 0x5A5A5A;

// The available geometry leaves out task bars and docks; without a primary screen a desktop of
// 1024 x 768 at the origin stands in. There a size of 640 x 480 gives x = 384 / 2 = 192 and y =
// 288 / 2 = 144, so the rectangle 192, 144 to 832, 624.
CRect centredOnDesktop(CSize size)
{
    QRect desk(0, 0, 1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen()) desk = s->availableGeometry();
    const int x = desk.x() + (desk.width() - size.cx) / 2;
    const int y = desk.y() + (desk.height() - size.cy) / 2;
    return CRect(x, y, x + size.cx, y + size.cy);
}

// A null pointer, or a widget that is no VNBaseWnd, fails the cast and is ignored, so a cell
// without a window can be clicked.
void toggle(QWidget* w)
{
    auto* wnd = dynamic_cast<VNBaseWnd*>(w);
    if (!wnd) return;
    if (wnd->isVisible()) wnd->hide();
    else wnd->show();
}

// A page (help, channel map) that no program opened: where it lies, in the
// log and to the user.
void pageNotOpened(const vexa::VXString& what, const vexa::VXString& path)
{
    theAppLog.warning("Kestrom: no program opened the %s %s", what.c_str(), path.c_str());
    if (theMgrBase.m_dialogs) theMgrBase.m_dialogs->showMessage(KestlibProgram::notOpenedNotice(what, path));
}

} // namespace

// ---- HeaderPane -------------------------------------------------------------

HeaderPane::HeaderPane(QWidget* parent) : ManagerWnd(parent) {}

// An empty opener is replaced by one that returns false, so KestlibProgram gets a function it can
// call and takes the page as not opened. The setting belongs to the program, not to one pane.
void HeaderPane::setUrlOpener(UrlOpener opener)
{
    KestlibProgram::setPageOpener(opener ? std::move(opener) : UrlOpener([](const vexa::VXString&) { return false; }));
}

// Makes the buttons from header::kButtons first and creates their child windows afterwards,
// because the layout needs the sizes of the whole set before it can place one of them.
int HeaderPane::OnCreate()
{
    const int rc = ManagerWnd::OnCreate();
    for (const header::ButtonSpec& spec : header::kButtons) {
        // The picture is missing when there is no image table or its slot is empty. The button
        // then has neither picture nor text to take a size from, hence the fixed 32 x 32 below.
        XImage* picture = kestlibImages() ? kestlibImages()->image(spec.imageSlot) : nullptr;
        Button* b = picture ? new Button(spec.command, picture, this) : new Button(spec.command, "", GFont(), this);
        if (!picture) b->setSize(32, 32);
        switch (spec.group) {
        case header::Centre: m_centreButton = b; break;
        case header::Right: m_rightButtons.add(b); break;
        case header::Left: m_leftButtons.add(b); break;
        }
    }
    const std::vector<Button*> all = buttons();
    const std::vector<CRect> rects = layoutFor(getClientRect().Width(), all);
    // all and rects run in parallel: layoutFor keeps the order that buttons() returned.
    for (size_t i = 0; i < all.size(); ++i) createChildWnd(all[i], rects[i].left, rects[i].top);
    return rc;
}

// Centre first, then right, then left: header::layout receives bare sizes and can tell the groups
// apart just by position, so a change of order here has to be made there too. The first entry is
// null until OnCreate has made the centre button.
std::vector<Button*> HeaderPane::buttons() const
{
    std::vector<Button*> all{m_centreButton};
    for (int i = 0; i < int(m_rightButtons.size()); ++i) all.push_back(m_rightButtons.get(i));
    for (int i = 0; i < int(m_leftButtons.size()); ++i) all.push_back(m_leftButtons.get(i));
    return all;
}

// A null button counts as an empty size, which keeps the indices in step with the list passed in.
std::vector<CRect> HeaderPane::layoutFor(int width, const std::vector<Button*>& all)
{
    std::vector<CSize> sizes;
    for (Button* b : all) sizes.push_back(b ? b->getSize() : CSize());
    return header::layout(width, sizes);
}

void HeaderPane::placeButtons(int width)
{
    const std::vector<Button*> all = buttons();
    // A resize can arrive before OnCreate has made the buttons; the missing centre button shows
    // this, and nothing is moved.
    if (!m_centreButton) return;
    const std::vector<CRect> rects = layoutFor(width, all);
    for (size_t i = 0; i < all.size(); ++i) all[i]->setPosition(rects[i].left, rects[i].top);
}

void HeaderPane::OnSize(unsigned type, int cx, int cy)
{
    // A minimised window has no useful width, so the buttons keep the places they had.
    if (type == SIZE_MINIMIZED) return;
    ManagerWnd::OnSize(type, cx, cy);
    placeButtons(cx);
}

void HeaderPane::onDraw(XDC& dc)
{
    dc.FillRect(getClientRect(), kDark);
}

// Returns true for the commands handled here, even when the user cancels within one; other ids go
// on to the base class.
bool HeaderPane::onCommand(unsigned id)
{
    switch (id) {
    // A save the user cancelled or that failed keeps the show: no new show
    // or load over unsaved work. New asks itself: asking here as well would
    // put the question twice after "Don't Save".
    case header::IdNew:
        theMgrBase.newConfig();
        return true;
    case header::IdOpen:
        if (theMgrBase.askSaveConfig()) theMgrBase.loadConfig();
        return true;
    case header::IdSave: theMgrBase.saveConfig(); return true;
    case header::IdSaveAs: theMgrBase.saveConfigAs(); return true;
    case header::IdExit:
        // Closing the top-level window, rather than quitting, leads through MainWnd::onClose and
        // so through its questions and its stop sequence.
        if (QWidget* top = window()) top->close();
        return true;
    case header::IdSettings: {
        EditSettingsDialog dialog(window());
        dialog.DoModal();
        return true;
    }
    case header::IdChannelMap: openChannelMap(); return true;
    case header::IdAbout: theMgrBase.dlgAbout(); return true;
    case header::IdHelp: openHelp(); return true;
    }
    return ManagerWnd::onCommand(id);
}

void HeaderPane::openChannelMap()
{
    // A private temporary file; the page is handed to the desktop's opener
    // as a file URL, never through a shell.
    const vexa::VXString path = theMgrBase.generateChannelMapFile();
    // An empty path is the sign that no page was written, so there is nothing to hand to an
    // opener.
    if (path.empty()) {
        theAppLog.error("Kestrom: the channel map could not be written");
        return;
    }
    // The callback holds its own copy of the path, so it stays valid if the failure is reported
    // after this method has returned.
    KestlibProgram::openPage(path, this, [path] { pageNotOpened("channel map", path); });
}

void HeaderPane::openHelp()
{
    const vexa::VXString page = KestlibProgram::helpPagePath();
    // Checked before opening, so that a missing page gets its own message and not the one about no
    // program opening it.
    if (!vexa::VXFileInfo(page).isFile()) {
        if (theMgrBase.m_dialogs) theMgrBase.m_dialogs->showMessage("The help page Kestrom.html is not installed.");
        return;
    }
    KestlibProgram::openPage(page, this, [page] { pageNotOpened("help page", page); });
}

// ---- WindowCtrlWnd ----------------------------------------------------------

WindowCtrlWnd::WindowCtrlWnd(QWidget* parent) : ChildWnd(parent)
{
    setSize(256, 32);
    setMinSize(64, 32);
    setWindowTitle("Windows");
}

// Takes borrowed pointers, null allowed. The filters come off the previous windows before the
// array is overwritten, otherwise those would go on triggering repaints here.
void WindowCtrlWnd::setWindows(QWidget* master, QWidget* scenes, QWidget* effects)
{
    for (QWidget* w : m_windows)
        if (w) w->removeEventFilter(this);
    m_windows[Master] = master;
    m_windows[Scenes] = scenes;
    m_windows[Effects] = effects;
    for (QWidget* w : m_windows)
        if (w) w->installEventFilter(this);
    Invalidate();
}

// Asks just for a repaint, as onDraw reads the visibility itself, and passes the event on so that
// the watched window still handles it.
bool WindowCtrlWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        for (QWidget* w : m_windows)
            if (w == watched) Invalidate();
    return ChildWnd::eventFilter(watched, event);
}

// Master takes the left column; Scenes and Effects stand one below the other in the right one. A
// client 256 wide shrinks to 4..252, so half = (248 - 4) / 2 = 122: left column 4..126, right
// column 130..252. With a title height of 10 and a line height of 12 the rows are 16..28 and
// 30..42. An odd pixel of width goes to the right column.
void WindowCtrlWnd::layoutCells(const CRect& client, int titleHeight, int lineHeight, CRect cells[CellCount])
{
    CRect r = client;
    r.DeflateRect(4, 4);
    const int top = r.top + titleHeight + 2;
    const int half = (r.Width() - 4) / 2;
    cells[Master] = CRect(r.left, top, r.left + half, top + lineHeight);
    cells[Scenes] = CRect(r.left + half + 4, top, r.right, top + lineHeight);
    cells[Effects] = CRect(r.left + half + 4, top + lineHeight + 2, r.right, top + 2 * lineHeight + 2);
}

namespace {
// neededHeight and onDraw both take their fonts from these two functions, so the height reserved
// is measured with the fonts that are painted.
GFont titleFont() { return GFont("Arial", 7, GFont::Italic, 0xDCDCDC); }
GFont cellFont() { return GFont("Arial", 8); }
}

int WindowCtrlWnd::neededHeight()
{
    const int titleHeight = XDC::measureText("ABC", titleFont()).cy;
    const int lineHeight = XDC::measureText("ABC", cellFont()).cy;
    return 4 + titleHeight + 2 + 2 * lineHeight + 2 + 4;
}

void WindowCtrlWnd::onDraw(XDC& dc)
{
    const CRect client = getClientRect();
    dc.FillRect(client, kDark);
    const GFont title = titleFont();
    const GFont cells = cellFont();
    const int titleHeight = XDC::measureText("ABC", title).cy;
    const int lineHeight = XDC::measureText("ABC", cells).cy;
    CRect inner = client;
    inner.DeflateRect(4, 4);
    CRect titleRect(inner.left, inner.top, inner.right, inner.top + titleHeight);
    dc.drawText("Windows", titleRect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, &title, 0xDCDCDC, 4.0, nullptr);
    // The cells are stored in the member because onLeftMouseButton tests against them: what was
    // painted is what can be clicked.
    layoutCells(client, titleHeight, lineHeight, m_cells);
    static const char* const names[CellCount] = {"Master", "Scenes", "Effects"};
    for (int i = 0; i < CellCount; ++i) {
        // A cell whose window is not set is painted like one whose window is hidden. As COLORREF
        // values the two colours are green for shown and red for hidden.
        const bool shown = m_windows[i] && m_windows[i]->isVisible();
        dc.FillRect(m_cells[i], shown ? 0x00FF00 : 0x0000FF);
        CRect t = m_cells[i];
        dc.drawText(names[i], t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, &cells, 0, 4.0, nullptr);
    }
}

void WindowCtrlWnd::onLeftMouseButton(MouseAction action, unsigned, CPoint point)
{
    // Reacts to the press alone, so that one click does not toggle twice. Before the first paint
    // the cells are empty and contain no point.
    if (action != MouseAction::Down) return;
    for (int i = 0; i < CellCount; ++i) {
        if (m_cells[i].PtInRect(point)) {
            toggle(m_windows[i]);
            Invalidate();
            return;
        }
    }
}

// ---- EditSettingsDialog -----------------------------------------------------

namespace {
// The four numbers after each text are x, y, width and height. The controller buttons span 7..85,
// 92..170 and 177..255, and the drop list ends at 255 too, which leaves the margin of 7 within the
// width of 262.
const DlgTemplate kSettingsTemplate{
    805, "Edit Settings", 262, 86,
    {
        {-1, DlgKind::Label, "Add, edit or remove the controllers used with this software:", 7, 7, 248, 8},
        {-1, DlgKind::Label, "Controller:", 7, 24, 40, 8},
        {EditSettingsDialog::IdCombo, DlgKind::DropList, "", 50, 22, 205, 100},
        {EditSettingsDialog::IdAdd, DlgKind::Button, "Add Controller", 7, 42, 78, 14},
        {EditSettingsDialog::IdEdit, DlgKind::Button, "Edit Controller", 92, 42, 78, 14},
        {EditSettingsDialog::IdRemove, DlgKind::Button, "Remove Controller", 177, 42, 78, 14},
        {IDOK, DlgKind::DefButton, "OK", 76, 65, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 136, 65, 50, 14},
    }};
}

const DlgTemplate& EditSettingsDialog::layout() { return kSettingsTemplate; }

EditSettingsDialog::EditSettingsDialog(QWidget* parent) : KestDialog(kSettingsTemplate, parent)
{
    routeFieldChanges({{IdCombo, DlgEvent::SelChange}});
    // The range takes in the Add, Edit and Remove ids (1005 to 1007) but also IdCombo (1024),
    // which OnControllerCommand leaves through its default case.
    onCommandRange(1000, 2000, [this](int id) { OnControllerCommand(id); });
}

BOOL EditSettingsDialog::OnInitDialog()
{
    // Filled before the base class initialises the dialog, so that the items and m_selected are
    // already there for it.
    fillControllerList();
    return KestDialog::OnInitDialog();
}

// The box and m_controllers are filled in step, so that one index serves both; the box must
// therefore keep the order of insertion. The selection goes back to the first entry, and with no
// controllers the index 0 fails the range checks elsewhere.
void EditSettingsDialog::fillControllerList()
{
    m_controllers.clear();
    m_controllerBox.ResetContent();
    m_selected = 0;
    for (auto it = theMgrBase.controllerManager().controllers(); it.hasNext();) {
        DMXController* c = it.next();
        m_controllerBox.AddString(c->name());
        m_controllers.add(c);
    }
}

// Besides moving the selection it sets the state of the Edit and Remove buttons, in both
// directions of the exchange. No selection (a negative index) or an empty list (0 against size 0)
// disables them.
void EditSettingsDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_CBIndex(dx, IdCombo, m_selected);
    const bool valid = m_selected >= 0 && m_selected < int(m_controllers.size());
    EnableControl(IdEdit, valid);
    EnableControl(IdRemove, valid);
}

void EditSettingsDialog::OnControllerCommand(int id)
{
    // Fetches the selection from the box first, since the commands below act on m_selected.
    UpdateData(TRUE);
    const bool valid = m_selected >= 0 && m_selected < int(m_controllers.size());
    switch (id) {
    case IdEdit:
        if (valid) theMgrBase.controllerEdit(m_controllers.get(m_selected));
        break;
    case IdAdd: theMgrBase.controllerCreate(); break;
    case IdRemove:
        if (valid) theMgrBase.controllerDelete(m_controllers.get(m_selected));
        break;
    // Returns before the refill, which would otherwise throw the user's selection back to the
    // first entry.
    default: return;
    }
    // Adding, editing or removing may have changed the manager's controllers, so the pointers and
    // names are read afresh before the box shows them.
    fillControllerList();
    UpdateData(FALSE);
}

// The Add, Edit and Remove commands have already acted on the manager by now; what OK adds is the
// saving.
void EditSettingsDialog::OnOK()
{
    UpdateData(TRUE);
    theMgrBase.saveControllers();
    EndDialog(IDOK);
}

// ---- panes --------------------------------------------------------------------

int ControlPane::onCreate()
{
    // These members are set while the parent splitter adds this pane; MiddlePane::onCreate relies
    // on that when it reads m_universeList straight after its addPane call.
    m_sceneCtrl = new SceneCtrlWnd(this);
    m_windowCtrl = new WindowCtrlWnd(this);
    m_universeList = new UniverseListWnd(this);
    addPane(m_sceneCtrl, 286, 3, 1, kLightGrey, kPaneGrey, false);
    addPane(m_windowCtrl, 100, 3, 1, kLightGrey, kPaneGrey, false);
    addPane(m_universeList, 144, 2, 0, kPaneGrey, kPaneGrey, false);
    return 0;
}

int MiddlePane::onCreate()
{
    m_controlPane = new ControlPane(this);
    m_selectedDevice = new SelectedDeviceWnd(this);
    // 48 pixels, or what the window toggles' two rows of text need inside
    // their frame, so that no toggle is cut off.
    const int strip = std::max(48, WindowCtrlWnd::neededHeight() + 2 * (3 + 1));
    // The 3 + 1 on each side within strip are the values ControlPane::onCreate passes to addPane
    // for the window toggles. If the toggles need 46, the strip is max(48, 46 + 8) = 54.
    addPane(m_controlPane, strip, 2, 0, kPaneGrey, kPaneGrey, false);
    addPane(m_selectedDevice, 440, 2, 0, kPaneGrey, kPaneGrey, false);
    // The strip grows with the universe tiles' rows, up to three rows more,
    // so that a red or unbound tile is seen without scrolling; the selected-
    // device panel keeps its minimum, and the list scrolls past that.
    if (UniverseListWnd* list = m_controlPane->m_universeList) {
        // Three rows at 24 plus a gap of 2 each make 78. With a strip of 54 the height may thus
        // run from 54 to 132: a list 100 high asks for 108 and gets it, one 200 high stops at 132.
        constexpr int kMoreRows = 3 * (24 + 2);
        list->setHeightWatch([this, strip](int height) {
            // The list's frame in the control pane and that pane's here.
            const int wanted = std::clamp(height + 2 * 2 + 2 * 2, strip, strip + kMoreRows);
            setPaneSize(0, wanted);
        });
        // The list was created before the watch was set, so it is laid out once more to give the
        // strip a height that fits from the start.
        list->onLayoutChildren();
    }
    return 0;
}

int MainPane::onCreate()
{
    m_deviceList = new DeviceListWnd(this);
    m_middlePane = new MiddlePane(this);
    addPane(m_deviceList, 200, 0, 0, kLightGrey, kPaneGrey, false);
    addPane(m_middlePane, 200, 2, 0, kPaneGrey, kPaneGrey, false);
    return 0;
}

// ---- MainWnd -----------------------------------------------------------------

MainWnd::MainWnd(VNPlacementStore& placement) : VNSplitterWnd(1, "main"), m_placement(placement) {}

// The floating windows are made without a parent, so Qt does not delete them with this window as
// it does the panes. If init stopped early the pointers are null, and deleting null does nothing.
MainWnd::~MainWnd()
{
    delete m_sceneList;
    delete m_effectList;
    delete m_master;
}

vexa::VXString MainWnd::placementSection()
{
    // The leading :: picks the free function; without it the name would mean this member.
    return ::placementSection("Kestrom");
}

void MainWnd::getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size)
{
    style = WS_OVERLAPPEDWINDOW;
    exStyle = 0;
    size = CSize(640, 480);
}

// The centred rectangle is just a starting place: init then restores a stored placement or, where
// there is none, grows the window to its preferred size.
bool MainWnd::createWindow()
{
    unsigned style = 0, exStyle = 0;
    CSize size;
    getCreateStyle(style, exStyle, size);
    // create() runs onCreate and then init, which builds the panes.
    return create(nullptr, centredOnDesktop(size), theMgrBase.getWindowTitle(), false);
}

// The order matters: preferredSize needs the panes, and the floating windows are placed by this
// window's final height. A pane that cannot be added ends init before the floating windows exist,
// so their pointers stay null.
bool MainWnd::init()
{
    const vexa::VXString icon = vexa::VXFilename::concatPaths(
        vexa::VXFilename::concatPaths(theAppConfig.getResourceFolder(), "icons"), "Kestrom.ico");
    if (vexa::VXFileInfo(icon).isFile()) setWindowIcon(QIcon(QString::fromStdString(icon.c_str())));
    restoreWindowPlacement();

    m_header = new HeaderPane(this);
    m_mainPane = new MainPane(this);
    if (!addPane(m_header, header::kHeight, 0, 0, 0, 0, true)) return false;
    if (!addPane(m_mainPane, 300, 2, 0, kPaneGrey, kPaneGrey, false)) return false;
    // A first start opens large enough for every pane, not at the bare 640 x 480.
    if (!::hasStoredPlacement(m_placement, placementSection())) {
        const CSize want = preferredSize();
        ::placeCentred(this, want.cx, want.cy);
    }

    m_sceneList = new SceneListWnd(1, false);
    m_effectList = new SceneListWnd(2, false);
    m_master = new MasterDeviceWnd(7, nullptr, &m_placement);
    m_sceneList->create();
    m_effectList->create();
    m_master->create();
    // Needs the three windows created and the master's height known, as the lists share what the
    // master leaves.
    placeFloatingWindows();
    // The toggles lie deep in the panes, so they can be reached only after m_mainPane was added.
    if (WindowCtrlWnd* w = windowCtrl()) w->setWindows(m_master, m_sceneList, m_effectList);
    return true;
}

int MainWnd::onCreate()
{
    setWindowTitle(QString::fromStdString(theMgrBase.getWindowTitle().c_str()));
    return VNSplitterWnd::onCreate();
}

void MainWnd::OnPaint()
{
    VNSplitterWnd::OnPaint();
    // The start-up's end as the user sees it (the start-up benchmark reads it).
    if (!m_painted) {
        m_painted = true;
        theAppLog.info("Kestrom main window painted");
        // The level is checked first because the watch wakes the event loop each millisecond,
        // which an ordinary run should be spared.
        if (theAppLog.isEnabled(vexa::VXLog::Debug)) watchTheFill();
    }
}

// Measures the gap from one timer turn to the next: turns at 10, 11 and 36 ms make the longest gap
// 25 ms. A steady clock is used so that a change of the system time cannot distort it.
void MainWnd::watchTheFill()
{
    using Clock = std::chrono::steady_clock;
    struct Watch {
        // A filled time of zero means that the fill has not ended yet. The first gap counts from
        // the making of this object.
        Clock::time_point start = Clock::now(), last = start, filled{};
        Clock::duration longest{};
    };
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, ms, w = Watch()]() mutable {
        const Clock::time_point now = Clock::now();
        w.longest = std::max(w.longest, now - w.last);
        w.last = now;
        const bool filling = (m_sceneList && m_sceneList->filling()) || (m_effectList && m_effectList->filling());
        // Taken once, at the first turn on which neither list is filling; a later refill does not
        // move it.
        if (!filling && w.filled == Clock::time_point{}) w.filled = now;
        // On a little past the fill's end, for the deletes and paints it leaves.
        const bool done = w.filled != Clock::time_point{} && now - w.filled > std::chrono::milliseconds(100);
        // Gives up after 60 seconds if the lists are still filling; the log line then states the
        // time waited so far as the fill time.
        if (!done && now - w.start < std::chrono::seconds(60)) return;
        theAppLog.debug("Kestrom after the first paint: the scene lists filled in %.1f ms; longest event-loop gap "
                        "until 100 ms later %.1f ms",
                        ms(w.filled == Clock::time_point{} ? now - w.start : w.filled - w.start), ms(w.longest));
        timer->stop();
        // Deleted later, not at once: the timer is still sending the signal that runs this lambda,
        // and the lambda lives in its connection.
        timer->deleteLater();
    });
    timer->start();
}

void MainWnd::setTitle(const vexa::VXString& title)
{
    setWindowTitle(QString::fromStdString(title.c_str()));
}

void MainWnd::placeFloatingWindows()
{
    // Without a stored placement they open beside the main window, one below
    // the other, rather than on top of it: the lists two buttons wide with
    // their whole titles, sharing the height the master fader leaves them.
    constexpr int kGap = kPlacementGap, kListWidth = 2 * 96 + 2 + 2 * 4 + 18, kMinListHeight = 96;
    // Window frames count in the sums below, since the windows are stacked by their outer edges
    // while height() and resize() deal with the inside.
    const QMargins frame = ::expectedFrame(this);
    const int frameH = frame.top() + frame.bottom();
    const int masterH = m_master->height() + frameH;
    // With a height of 600, frames of 38, a master 200 high (238 with its frame) and a gap of 8,
    // each list gets (638 - 238 - 16) / 2 - 38 = 154. Outside, 192 + 192 + 238 + 16 = 638 fills
    // the main window's height exactly. Beside a low main window the lists keep 96 and the column
    // grows longer.
    const int listH = std::max(kMinListHeight, (height() + frameH - masterH - 2 * kGap) / 2 - frameH);
    for (SceneListWnd* list : {m_sceneList, m_effectList})
        if (!::hasStoredPlacement(m_placement, list->placementKey())) list->resize(kListWidth, listH);
    ::placeFloatingColumn(this, ::hasStoredPlacement(m_placement, placementSection()),
                          {{m_sceneList, ::hasStoredPlacement(m_placement, m_sceneList->placementKey())},
                           {m_effectList, ::hasStoredPlacement(m_placement, m_effectList->placementKey())},
                           {m_master, ::hasStoredPlacement(m_placement, m_master->placementKey())}});
}

void MainWnd::restoreWindowPlacement()
{
    ::restoreWindowPlacement(this, m_placement, placementSection());
    // A first start leaves the window hidden when "visible" is not stored.
    if (!isVisible()) showNormal();
}

void MainWnd::savePlacement()
{
    if (hasWindow()) ::saveWindowPlacement(this, m_placement, placementSection());
}

// Returns false to keep the program running. The questions come before the first step that cannot
// be taken back.
bool MainWnd::onClose()
{
    // A second close during or after the exit sequence must not stop things twice.
    if (m_closing) return true;
    if (!m_noQuestion) {
        // The exit darkens the whole rig: a stray Enter answers No.
        if (HtmlMessageBox("Exit program?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0, 10.0, this) != IDYES)
            return false;
        // A save the user cancelled (or that failed) keeps the program running.
        if (!theMgrBase.askSaveConfig()) return false;
        // The session may have ended the program while the question was open.
        if (m_closing) return true;
    }
    // Set before the steps below so that a close arriving during them returns at once. The
    // placement is saved while the window is still open, and the hook runs before the background
    // tasks stop.
    m_closing = true;
    savePlacement();
    if (m_beforeStop) m_beforeStop();
    theMgrBase.stopBackgroundTasks();
    VNSplitterWnd::onClose();
    for (VNBaseWnd* w : {static_cast<VNBaseWnd*>(m_sceneList), static_cast<VNBaseWnd*>(m_effectList),
                         static_cast<VNBaseWnd*>(m_master)})
        if (w) {
            // Each floating window runs its own onClose while it is still shown. The qualified
            // call then uses Qt's plain hide and passes over an override in the window's class.
            w->onClose();
            w->QWidget::hide();
        }
    // The floating windows are top-level too: the event loop ends with the
    // main window, not with the last window.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    return true;
}

// The flag must be set before close(), which leads to onClose. It also skips the question about
// saving, so unsaved changes are not asked about.
void MainWnd::closeWithoutQuestion()
{
    m_noQuestion = true;
    close();
}

void MainWnd::onDeviceChange(unsigned code)
{
    theMgrBase.controllerCheck(int(code));
}

DeviceListWnd* MainWnd::deviceList() const { return m_mainPane ? m_mainPane->m_deviceList : nullptr; }
SelectedDeviceWnd* MainWnd::selectedDevice() const
{
    return m_mainPane && m_mainPane->m_middlePane ? m_mainPane->m_middlePane->m_selectedDevice : nullptr;
}
// Each step of the chain is checked, so the accessors built on this give null while the panes are
// not yet built.
static ControlPane* controlPaneOf(MainPane* p)
{
    return p && p->m_middlePane ? p->m_middlePane->m_controlPane : nullptr;
}
UniverseListWnd* MainWnd::universeList() const
{
    ControlPane* c = controlPaneOf(m_mainPane);
    return c ? c->m_universeList : nullptr;
}
SceneCtrlWnd* MainWnd::sceneCtrl() const
{
    ControlPane* c = controlPaneOf(m_mainPane);
    return c ? c->m_sceneCtrl : nullptr;
}
WindowCtrlWnd* MainWnd::windowCtrl() const
{
    ControlPane* c = controlPaneOf(m_mainPane);
    return c ? c->m_windowCtrl : nullptr;
}
