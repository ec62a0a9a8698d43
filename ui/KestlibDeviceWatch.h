// Interfaces plugged in or out, as the programs hear of them: serial and
// HID nodes coming and going in /dev. A change calls back on the
// user-interface thread; the programs pass it to the controller check as
// device-change code 7.
#pragma once
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include <QFileSystemWatcher>

// ttyUSB*, ttyACM* and hidraw* nodes.
bool kestlibIsInterfaceNode(const std::string& name);

class KestlibDeviceWatch {
public:
    static constexpr int kDeviceChangeCode = 7;

    // Watches /dev for as long as `owner` lives (the watcher is its child).
    KestlibDeviceWatch(QObject* owner, std::function<void()> changed);
    // Stops watching (the watcher goes, unless its owner took it already).
    ~KestlibDeviceWatch();
    KestlibDeviceWatch(const KestlibDeviceWatch&) = delete;
    KestlibDeviceWatch& operator=(const KestlibDeviceWatch&) = delete;

    // Reads /dev again; calls back when the interface nodes changed.
    void check();

private:
    static std::vector<std::string> interfaceNodes();

    QPointer<QFileSystemWatcher> m_watcher;
    std::function<void()> m_changed;
    std::vector<std::string> m_nodes;
};
