/*
 * Keeps a sorted list of the interface nodes in /dev and, whenever the directory changes, reads it
 * again and calls back only if that list differs.
 */
#include "ui/KestlibDeviceWatch.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <algorithm>

bool kestlibIsInterfaceNode(const std::string& name)
{
    for (const char* prefix : {"ttyUSB", "ttyACM", "hidraw"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

KestlibDeviceWatch::KestlibDeviceWatch(QObject* owner, std::function<void()> changed)
    : m_watcher(new QFileSystemWatcher(QStringList{"/dev"}, owner)), m_changed(std::move(changed)),
      m_nodes(interfaceNodes())
{
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, owner, [this](const QString&) { check(); });
}

KestlibDeviceWatch::~KestlibDeviceWatch()
{
    // The QPointer is null if the owner already deleted the watcher, and deleting null does
    // nothing.
    delete m_watcher.data();
}

std::vector<std::string> KestlibDeviceWatch::interfaceNodes()
{
    std::vector<std::string> out;
    // Device nodes are listed only with QDir::System.
    for (const QString& n : QDir("/dev").entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (kestlibIsInterfaceNode(n.toStdString())) out.push_back(n.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

void KestlibDeviceWatch::check()
{
    std::vector<std::string> now = interfaceNodes();
    if (now == m_nodes) return;
    // Stored before the callback, so a check made from within it finds no change.
    m_nodes = std::move(now);
    if (m_changed) m_changed();
}
