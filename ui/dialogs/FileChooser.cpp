#include "ui/dialogs/FileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <mutex>

using vexa::VXString;

namespace {
std::mutex g_mutex;
FileChooser g_chooser;
}

void setFileChooser(FileChooser chooser)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_chooser = std::move(chooser);
}

VXString qtFileFilter(const VXString& filter)
{
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        if (name.isEmpty())
            break;
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
            patterns << p.trimmed();
        int paren = name.indexOf('(');
        if (paren > 0)
            name = name.left(paren).trimmed();
        out << name + " (" + patterns.join(' ') + ")";
    }
    return VXString(out.join(";;").toStdString());
}

VXString chooseFileName(QWidget* parent, bool save, const VXString& filter, const VXString& folder,
                        const VXString& defaultExtension)
{
    FileChooser chooser;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        chooser = g_chooser;
    }
    if (chooser)
        return chooser(save, filter, folder);
    const QString qfilter = QString::fromStdString(qtFileFilter(filter));
    const QString start = QString::fromStdString(folder);
    QString path = save ? QFileDialog::getSaveFileName(parent, QString(), start, qfilter)
                        : QFileDialog::getOpenFileName(parent, QString(), start, qfilter);
    if (path.isEmpty())
        return VXString();
    if (save && !defaultExtension.empty() && QFileInfo(path).suffix().isEmpty()) {
        QString ext = QString::fromStdString(defaultExtension);
        path += ext.startsWith('.') ? ext : "." + ext;
    }
    return VXString(path.toStdString());
}
