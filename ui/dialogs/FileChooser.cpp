#include "ui/dialogs/FileChooser.h"

#include "platform/vexaframe/HtmlMessageBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <mutex>

using vexa::VXString;

namespace {
std::mutex g_mutex;
FileChooser g_chooser;

// The question before a file is replaced: the program's box (titled with
// its name, as every other), No the default.
bool replaceAsked(const QString& path, QWidget* parent)
{
    return HtmlMessageBox("<b>" + vexa::vxHtmlEscape(VXString(QFileInfo(path).fileName().toStdString())) +
                              " already exists.</b><p>Do you want to replace it?</p>",
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, 0, 10.0, parent) == IDYES;
}

// Qt's own dialog asks its own question titled with its own title ("Save
// As"): this one asks the program's instead, over the dialog, and No leaves
// the dialog open for another name as Qt's does. A desktop's dialog (no
// widgets of Qt's: no name field) has asked by then.
class SaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (acceptMode() == AcceptSave && !files.isEmpty() && findChild<QLineEdit*>("fileNameEdit")) {
            const QFileInfo info(files.first());
            if (info.exists() && !info.isDir()) {
                if (!replaceAsked(files.first(), this)) return;
                setOption(DontConfirmOverwrite, true);
            }
        }
        QFileDialog::accept();
        setOption(DontConfirmOverwrite, false);
    }
};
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
    QString ext = QString::fromStdString(defaultExtension);
    if (ext.startsWith('.')) ext.remove(0, 1);
    SaveDialog dialog(parent, QString(), QString::fromStdString(folder), qfilter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The dialog adds the extension itself, so the question before a file is
    // replaced names the file that will be written ("Tour" is "Tour.hsq").
    if (save && !ext.isEmpty()) dialog.setDefaultSuffix(ext);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return VXString();
    QString path = dialog.selectedFiles().first();
    if (path.isEmpty()) return VXString();
    if (save && !ext.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
        // A desktop's own dialog may leave the extension off: it asked about
        // another name, so the question about this one is asked here.
        path += "." + ext;
        if (QFileInfo::exists(path) && !replaceAsked(path, parent)) return VXString();
    }
    return VXString(path.toStdString());
}
