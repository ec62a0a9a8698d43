#include "programs/console/ConsoleWindows.h"
#include "ui/KestlibProgram.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <vector>
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFile.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "programs/console/ConsoleLayout.h"
#include "programs/console/EditSettingsDialog.h"
#include "ui/KestlibImageTable.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/show/BeatWnd.h"
#include "ui/show/Button.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/SceneWnd.h"
#include "ui/show/TriggerWnd.h"

namespace {

constexpr unsigned kMainStyle = 0x10CA0000u;   // visible, caption, system menu, minimise box
constexpr COLORREF kHeaderColor = 0x5A5A5A;

XImage* picture(int slot)
{
    KestlibImageTable* t = kestlibImages();
    return t ? t->image(slot) : nullptr;
}

// A picture button; without the picture (no table, a file that did not
// load) a 32 x 32 text button, so the command stays reachable.
Button* pictureButton(unsigned id, int slot, const char* text, QWidget* parent)
{
    if (XImage* p = picture(slot)) {
        if (p->getImageSize().cx > 0) return new Button(id, p, parent);
    }
    auto* b = new Button(id, text, GFont("Arial", 6), parent);
    b->setMinSize(32, 32);
    b->setSize(32, 32);
    return b;
}

CRect centredOnDesktop(CSize size)
{
    QRect desk(0, 0, 1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen()) desk = s->availableGeometry();
    const int x = std::max(desk.x(), desk.x() + (desk.width() - size.cx) / 2);
    const int y = std::max(desk.y(), desk.y() + (desk.height() - size.cy) / 2);
    return CRect(x, y, x + size.cx, y + size.cy);
}

std::vector<int> widths(const vexa::VXArray<ChildWnd*>& children)
{
    std::vector<int> out;
    for (int i = 0; i < int(children.size()); ++i) out.push_back(children.get(i)->getSize().cx);
    return out;
}

// The window is exactly columns x 49 + 4 wide: the panels keep 2 pixels
// at their edges instead of 4, so a full row of dimmers (47 + 2 each) and
// of scene buttons fits without a scroll bar.
template <class Panel>
class ConsolePanel : public Panel {
public:
    template <class... Args>
    explicit ConsolePanel(Args&&... args) : Panel(std::forward<Args>(args)...)
    {
        this->m_margin = GMargin(2, 2, 2, 2);
    }

    // On a screen too low for every row the panel shows whole rows of
    // `pitch` pixels and scrolls one row at a time, so no fader is ever
    // shown cut through its texts.
    void scrollByRows(int pitch, int rows)
    {
        m_rows = rows;
        this->scrollStep(pitch);
        fixRange();
    }

    void onSize(unsigned type, int cx, int cy) override
    {
        Panel::onSize(type, cx, cy);
        fixRange();
    }
    void onLayoutChildren() override
    {
        Panel::onLayoutChildren();
        fixRange();
    }
    void onRefresh() override
    {
        Panel::onRefresh();
        fixRange();
    }
    void onMouseWheel(unsigned flags, int delta, CPoint point) override
    {
        if (m_rows > 0 && delta / 120 != 0)
            this->scrollBy(SB_VERT, -(delta / 120));
        else
            Panel::onMouseWheel(flags, delta, point);
    }

protected:
    void onScrollPositionChanged(int bar, int oldPosition, int newPosition) override
    {
        Panel::onScrollPositionChanged(bar, oldPosition, newPosition);
        showWholeOnly();
    }

private:
    // The last position shows the last row at the top: the rows past the
    // first start under the title, not at a step boundary.
    void fixRange()
    {
        if (m_rows <= 0 || !this->hasWindow()) return;
        const int page = std::max(1, this->height() / this->scrollStep());
        this->setScrollRange(SB_VERT, std::max(0, m_rows - page), page);
        showWholeOnly();
    }
    // The row scrolled past leaves its foot in the strip the title had: a
    // child the view does not hold whole is not shown.
    void showWholeOnly()
    {
        if (m_rows <= 0) return;
        const CRect c = this->getClientRect();
        const QRect view(c.left, c.top, c.right - c.left, c.bottom - c.top);
        for (int i = 0; i < this->childCount(); ++i) {
            VNChildWnd* child = this->childAt(i);
            if (child && child->hasWindow()) child->setVisible(view.contains(child->geometry()));
        }
    }

    int m_rows = 0;
};

// The tops of the panel's children of type T (unscrolled), one per row.
template <class T>
std::vector<int> rowTops(VNManagerWnd& panel, int* itemHeight)
{
    std::vector<int> tops;
    for (int i = 0; i < panel.childCount(); ++i) {
        auto* c = dynamic_cast<T*>(panel.childAt(i));
        if (!c || !c->hasWindow()) continue;
        tops.push_back(c->y() - panel.scrollOrigin().y);
        *itemHeight = std::max(*itemHeight, c->height());
    }
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    return tops;
}

} // namespace

// ---- HeaderPane -------------------------------------------------------------

HeaderPane::HeaderPane(QWidget* parent) : ManagerWnd(parent) {}

vexa::VXString HeaderPane::helpPagePath()
{
    return KestlibProgram::helpPagePath();
}

int HeaderPane::onCreate()
{
    const int w = getSize().cx;
    m_centreButton = pictureButton(IdAbout, KestlibImageTable::Title, "About", this);
    createChildWnd(m_centreButton, (w - m_centreButton->getSize().cx) / 2, kConsoleHeaderTop);

    const struct {
        unsigned id;
        int slot;
        const char* text;
    } right[] = {{IdExit, KestlibImageTable::ButtonPower, "Exit"},
                 {IdSettings, KestlibImageTable::ButtonSettings, "Settings"},
                 {IdHelp, KestlibImageTable::ButtonHelp, "Help"},
                 {IdAbout, KestlibImageTable::ButtonAbout, "About"}};
    int offset = 42;
    for (const auto& r : right) {
        Button* b = pictureButton(r.id, r.slot, r.text, this);
        createChildWnd(b, w - offset, kConsoleHeaderTop);
        m_rightButtons.add(b);
        offset += 36;
    }

    auto* trigger = new TriggerWnd(0, this);
    auto* beat = new BeatWnd(this);
    if (consoleSmallHeaderButtons(theMgrBase.getConsoleChannelCount())) {
        for (ChildWnd* c : {static_cast<ChildWnd*>(trigger), static_cast<ChildWnd*>(beat)}) {
            c->setMinSize(kConsoleSmallButtonWidth, kConsoleSmallButtonHeight);
            c->setSize(kConsoleSmallButtonWidth, kConsoleSmallButtonHeight);
        }
        trigger->setFont("Arial", kConsoleSmallButtonPoints);
        beat->setFont("Arial", kConsoleSmallButtonPoints);
    }
    createChildWnd(trigger, kConsoleHeaderMargin, kConsoleHeaderTop);
    m_leftButtons.add(trigger);
    createChildWnd(beat, kConsoleHeaderMargin + trigger->getSize().cx + kConsoleHeaderGap, kConsoleHeaderTop);
    m_leftButtons.add(beat);
    return 0;
}

void HeaderPane::layoutChildren(int width)
{
    const ConsoleHeaderPlaces p = consoleHeaderPlaces(width, widths(m_leftButtons), widths(m_rightButtons),
                                                      m_centreButton ? m_centreButton->getSize().cx : 0);
    for (int i = 0; i < int(m_leftButtons.size()); ++i)
        placeChildWnd(m_leftButtons.get(i), p.left[size_t(i)], kConsoleHeaderTop);
    for (int i = 0; i < int(m_rightButtons.size()); ++i)
        placeChildWnd(m_rightButtons.get(i), p.right[size_t(i)], kConsoleHeaderTop);
    if (m_centreButton) placeChildWnd(m_centreButton, p.centre, kConsoleHeaderTop);
}

void HeaderPane::onSize(unsigned type, int cx, int)
{
    if (type == SIZE_MINIMIZED) return;
    layoutChildren(cx);
}

void HeaderPane::onDraw(XDC& dc) { dc.FillRect(getClientRect(), kHeaderColor); }

bool HeaderPane::onCommand(unsigned id)
{
    switch (id) {
    case IdExit:
        // Posted: the close asks a question and may destroy the window,
        // which must not happen inside the button's own handler.
        if (QWidget* top = window()) QMetaObject::invokeMethod(top, "close", Qt::QueuedConnection);
        return true;
    case IdSettings: {
        EditSettingsDialog dialog(window());
        dialog.DoModal();
        return true;
    }
    case IdAbout:
        theMgrBase.dlgAbout();
        return true;
    case IdHelp: {
        const vexa::VXString page = helpPagePath();
        if (!vexa::VXFileInfo(page).isFile())
            HtmlMessageBox("<b>No help page was found.</b><p>" + htmlEscape(page.c_str()), MB_OK | 0x30, 0, 10.0, this);
        else
            KestlibProgram::openPage(page, this, [this, page] {
                HtmlMessageBox(KestlibProgram::notOpenedNotice("help page", page), MB_OK | 0x30, 0, 10.0, this);
            });
        return true;
    }
    default:
        return false;
    }
}

// ---- MainWnd ------------------------------------------------------------------

MainWnd::MainWnd(VNPlacementStore& placement) : VNSplitterWnd(1, "main"), m_placement(placement) {}

MainWnd::~MainWnd()
{
    if (theMgrBase.m_mainWnd == this) theMgrBase.m_mainWnd = nullptr;
    if (theMgrBase.m_sceneListWnd == m_sceneList) theMgrBase.m_sceneListWnd = nullptr;
    if (theMgrBase.m_deviceListWnd == m_deviceList) theMgrBase.m_deviceListWnd = nullptr;
    clear();
}

vexa::VXString MainWnd::placementKey() const { return placementSection(theAppConfig.programName()); }

void MainWnd::getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size)
{
    style = kMainStyle;
    exStyle = 0;
    const ConsoleSize s = consoleWindowSize(theMgrBase.getConsoleChannelCount());
    size = CSize(s.width, s.height);
}

bool MainWnd::createWindow()
{
    unsigned style = 0, exStyle = 0;
    CSize size;
    getCreateStyle(style, exStyle, size);
    // The fixed size where the screen holds it; on a smaller screen (48 or 64
    // channels on 900 pixels) as much as it holds, and the device list
    // scrolls from the start.
    QSize fitted = ::fitToScreen(QSize(size.cx, size.cy));
    // Room for the scroll bar beside the columns, so that a row keeps them all.
    if (fitted.height() < size.cy && fitted.width() == size.cx) {
        const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        fitted = ::fitToScreen(QSize(size.cx + bar, fitted.height()));
    }
    size = CSize(fitted.width(), fitted.height());
    m_size = size;
    setMinSize(size);
    setMaxSize(size);
    return create(nullptr, centredOnDesktop(size), theMgrBase.getWindowTitle(), false);
}

bool MainWnd::init()
{
    // Minimise only: no maximise button, no resizing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(m_size.cx, m_size.cy);
    const vexa::VXString icon = vexa::VXFilename::concatPaths(
        vexa::VXFilename::concatPaths(theAppConfig.getResourceFolder(), "icons"), theAppConfig.programName() + ".ico");
    if (vexa::VXFileInfo(icon).isFile()) {
        QIcon i(QString::fromStdString(icon.c_str()));
        if (!i.isNull()) setWindowIcon(i);
    }

    const ConsoleGrid grid = consoleGrid(theMgrBase.getConsoleChannelCount());
    m_header = new HeaderPane(this);
    addPane(m_header, kConsoleHeaderHeight, 0, 0, 1, 0, false);
    m_sceneList = new ConsolePanel<SceneListWnd>(1, true, this);
    addPane(m_sceneList, grid.sceneListHeight, 0, 0, 1, 0, false);
    theMgrBase.m_sceneListWnd = m_sceneList;
    m_deviceList = new ConsolePanel<DeviceListWnd>(this);
    addPane(m_deviceList, kConsoleDeviceListHeight, 0, 0, 1, 0, false);
    theMgrBase.m_deviceListWnd = m_deviceList;
    m_splitterColor = kSplitterColor;
    m_sceneList->onRefresh();
    m_deviceList->onRefresh();
    fitPanes();
    restoreWindowPlacement();
    return true;
}

int MainWnd::onCreate()
{
    setTitle(theMgrBase.getWindowTitle());
    return VNSplitterWnd::onCreate();
}

void MainWnd::setTitle(const vexa::VXString& title)
{
    m_title = title;
    const vexa::VXString shown = m_outputState.empty() ? title : title + " - " + m_outputState;
    setWindowTitle(QString::fromStdString(shown.c_str()));
}

void MainWnd::outputStateChanged(const vexa::VXString& state)
{
    m_outputState = state;
    setTitle(m_title);
}

void MainWnd::fitPanes()
{
    const int channels = theMgrBase.getConsoleChannelCount();
    int faderHeight = 0, buttonHeight = 0;
    const std::vector<int> faders = rowTops<DeviceWnd>(*m_deviceList, &faderHeight);
    rowTops<SceneWnd>(*m_sceneList, &buttonHeight);
    if (faders.empty()) return;
    const int pitch = faders.size() > 1 ? faders[1] - faders[0] : faderHeight + 2;
    // The client height the screen allows this window.
    const int room = ::fitToScreen(QSize(m_size.cx, 1 << 14)).height();
    // Whole scroll steps, so the list holding all its rows has nothing to scroll.
    const int step = m_sceneList->scrollStep();
    const int sceneContent = (m_sceneList->getContentsSize().cy + 2 + step - 1) / step * step;
    const ConsolePaneFit fit = consolePaneFit(channels, room, sceneContent, faders[0], pitch, int(faders.size()));
    if (fit.fits) return;
    m_size.cy = fit.windowHeight;
    setMinSize(m_size);
    setMaxSize(m_size);
    setFixedSize(m_size.cx, m_size.cy);
    // Centred at the height it has now (a stored place moves it later).
    const CRect centred = centredOnDesktop(m_size);
    move(centred.left, centred.top);
    setPaneSize(1, fit.sceneHeight);
    setPaneSize(2, fit.deviceHeight);
    if (fit.deviceRowsShown < int(faders.size()))
        static_cast<ConsolePanel<DeviceListWnd>*>(m_deviceList)->scrollByRows(pitch, int(faders.size()));
}

void MainWnd::restoreWindowPlacement()
{
    // Only the place and the state: the size always follows the channel count.
    const vexa::VXString section = placementKey();
    const int x = m_placement.getInteger(section, "xpos", 0);
    const int y = m_placement.getInteger(section, "ypos", 0);
    const int state = m_placement.getInteger(section, "state", 0);
    const QSize own = size();
    if (!own.isEmpty() && (state == 1 || state == 3)) {
        // The place was stored for the size of that run: the window is
        // moved by the least that keeps all of it, at its size now, on the
        // screen the place lies on (else the primary one).
        QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
        if (!screen) screen = QGuiApplication::primaryScreen();
        QPoint at(x, y);
        if (screen) {
            const QRect a = screen->availableGeometry();
            QStyle* style = QApplication::style();
            const int frame = style ? style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth) : 4;
            const int caption = style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 24;
            const ConsolePoint p = consoleFitPlace({x, y}, {own.width(), own.height()},
                                                   {a.x(), a.y(), a.width(), a.height()},
                                                   {frame, frame + caption, frame, frame});
            at = QPoint(p.x, p.y);
        }
        // The stored place is the client area's, as the placement saves it.
        setGeometry(QRect(at, own));
        m_chosenPlace = QPoint(x, y);
        m_fittedPlace = at;
    }
    showNormal();
    // The console's controls take the mouse only in the active window.
    activateWindow();
    raise();
    update();
}

bool MainWnd::onClose()
{
    // A second close while the questions are open (a session end, a queued
    // Exit) would ask again from inside the first: the first one decides.
    if (m_closing) return false;
    m_closing = true;
    // The exit darkens the console's outputs: a stray Enter answers No.
    const bool yes = m_noQuestion || !m_askOnClose ||
                     HtmlMessageBox("Exit program?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0, 10.0, this) == IDYES;
    // A save that was wanted but failed keeps the program open with the show.
    const bool go = yes && (m_noQuestion || theMgrBase.askSaveConfig());
    m_closing = false;
    if (!go) return false;
    const vexa::VXString section = placementKey();
    ::saveWindowPlacement(this, m_placement, section);
    // Moved onto this screen for this run's size only: a later run at
    // another size, or on a larger screen, opens where the operator put it.
    // A place the operator moved it to since is stored as it is.
    const QRect r = isMinimized() ? normalGeometry() : geometry();
    if (m_fittedPlace != m_chosenPlace && r.topLeft() == m_fittedPlace) {
        m_placement.setInteger(section, "xpos", m_chosenPlace.x());
        m_placement.setInteger(section, "ypos", m_chosenPlace.y());
    }
    theMgrBase.stopBackgroundTasks();
    return VNSplitterWnd::onClose();
}

void MainWnd::closeWithoutQuestion()
{
    m_noQuestion = true;
    close();
}

void MainWnd::OnDeviceChange(unsigned eventCode) { theMgrBase.controllerCheck(int(eventCode)); }
