// A real universe with a controller that records what reaches it, devices
// made from channel types, and the program kind set for the test.
#pragma once
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexaframe/VFTypes.h"
#include "tests/model/model_support.h"
#include "tests/ui/QtTestEnv.h"
#include <QTest>
#include <gtest/gtest.h>

struct DeviceRig {
    modeltest::RecordingController controller;
    DMXUniverse* universe = nullptr;
    int nextId = 1;
    int nextBase = 1;

    explicit DeviceRig(int kind = Kestlib::KindManager)
    {
        qtTestApp();
        theAppConfig.init(kind);
        theMgrBase.setMasterLevel(0, 255);
        universe = new DMXUniverse(&controller);
        universe->name("Stage");
        DMXUniverse::add(universe);
    }
    ~DeviceRig()
    {
        runDeferredDeletes();
        theMgrBase.m_deviceListWnd = nullptr;
        theMgrBase.m_selectedDeviceWnd = nullptr;
        theMgrBase.m_dialogs = nullptr;
        theMgrBase.setMasterLevel(0, 255);
        DMXDevice::removeAll();
        DMXUniverse::removeAll();
    }

    DMXDevice* add(const char* name, std::vector<int> types)
    {
        auto* d = new DMXDevice();
        d->id(nextId++);
        d->name(name);
        d->base(nextBase);
        nextBase += int(types.size());
        d->setChannelCount(int(types.size()));
        for (size_t i = 0; i < types.size(); ++i) {
            d->getChannel(int(i))->type(types[i]);
            d->getChannel(int(i))->name(DMXChannel::typeAsString(types[i]));
        }
        universe->addDevice(d);
        DMXDevice::add(d);
        d->notifyChannelsChanged();
        return d;
    }

    // The last value the controller got for a device's channel.
    int sent(const DMXDevice* d, int channel) const { return controller.last(d->base() + channel); }
};

// Creates a window top-level, shows it and makes it the active window, so
// that moves over knobs arm them as under a focused window.
template <class W>
bool showActive(W& w)
{
    if (!w.hasWindow() && !w.create(nullptr, 0, 0))
        return false;
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

inline QPoint centre(const CRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
inline CPoint cpoint(const QPoint& p) { return CPoint(p.x(), p.y()); }
