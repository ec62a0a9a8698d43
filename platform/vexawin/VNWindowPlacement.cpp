#include "platform/vexawin/VNWindowPlacement.h"
#include "platform/vexacore/VXLog.h"
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
constexpr int kMaxExtent = 16384;
vexa::VXString key(const vexa::VXString& section, const vexa::VXString& name) { return section + "\\" + name; }
}

int VNMemoryPlacementStore::getInteger(const vexa::VXString& section, const vexa::VXString& name, int defaultValue)
{
    auto it = values.find(key(section, name));
    return it == values.end() ? defaultValue : it->second;
}

void VNMemoryPlacementStore::setInteger(const vexa::VXString& section, const vexa::VXString& name, int value)
{
    values[key(section, name)] = value;
}

bool VNMemoryPlacementStore::has(const vexa::VXString& section, const vexa::VXString& name) const
{
    return values.count(key(section, name)) != 0;
}

vexa::VXString placementSection(const vexa::VXString& program, const vexa::VXString& title)
{
    vexa::VXString s = "windows/" + program;
    if (!title.empty())
        s += "/" + title;
    return s;
}

void restoreWindowPlacement(QWidget* window, VNPlacementStore& store, const vexa::VXString& section)
{
    if (!window)
        return;
    int visible = store.getInteger(section, "visible", 0);
    int x = store.getInteger(section, "xpos", 0);
    int y = store.getInteger(section, "ypos", 0);
    int w = store.getInteger(section, "width", 0);
    int h = store.getInteger(section, "height", 0);
    int state = store.getInteger(section, "state", 0);
    if (w < 0 || h < 0 || w > kMaxExtent || h > kMaxExtent) {
        vexa::VXLog::platform().warning("placement %s: size %dx%d refused", section.c_str(), w, h);
        w = h = 0;
    }
    if (w != 0 && h != 0 && (state == 1 || state == 3)) {
        QRect r(x, y, w, h);
        bool onScreen = false;
        for (QScreen* s : QGuiApplication::screens())
            onScreen = onScreen || s->virtualGeometry().intersects(r);
        if (!onScreen && QGuiApplication::primaryScreen()) {
            vexa::VXLog::platform().warning("placement %s: (%d,%d) lies on no screen", section.c_str(), x, y);
            r.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        }
        window->setGeometry(r);
        if (!visible)
            window->hide();
        else if (state == 3)
            window->showMaximized();
        else
            window->showNormal();
        return;
    }
    if (visible)
        window->showNormal();
    else
        window->hide();
}

void saveWindowPlacement(QWidget* window, VNPlacementStore& store, const vexa::VXString& section)
{
    if (!window)
        return;
    QRect r = window->isMaximized() || window->isMinimized() ? window->normalGeometry() : window->geometry();
    if (!r.isValid())
        r = window->geometry();
    store.setInteger(section, "visible", window->isVisible() ? 1 : 0);
    store.setInteger(section, "xpos", r.x());
    store.setInteger(section, "ypos", r.y());
    store.setInteger(section, "width", r.width());
    store.setInteger(section, "height", r.height());
    store.setInteger(section, "state", window->isMaximized() ? 3 : 1);
}
