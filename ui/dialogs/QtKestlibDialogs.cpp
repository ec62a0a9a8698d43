/*
 * Answers the core's requests with modal windows and turns their results into plain return values.
 * Most calls build a dialog on the stack, run it and drop it. What lasts between calls is the
 * scene editor, the count of open wait cursors and the folder last used for shows, which
 * chooseFile and showFolder both update.
 */
#include "ui/dialogs/QtKestlibDialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include "manager/Kestlib.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/EditControllerDialog.h"
#include "ui/dialogs/EditDeviceDialog.h"
#include "ui/dialogs/EditGroupDialog.h"
#include "ui/dialogs/EditTemplateDialog.h"
#include "ui/dialogs/EditUniverseDialog.h"
#include "ui/dialogs/FileChooser.h"
#include "ui/dialogs/InsertDevicesDialog.h"
#include "ui/dialogs/OrderDialogs.h"

QtKestlibDialogs::QtKestlibDialogs(QWidget* parent) : m_parent(parent) {}

QtKestlibDialogs::~QtKestlibDialogs()
{
    // Closes begin calls still open, since the override cursor belongs to the application and
    // would outlast this object.
    while (m_waits > 0)
        endWaitCursor();
}

bool QtKestlibDialogs::askYesNo(const vexa::VXString& html)
{
    return HtmlMessageBox(html, MB_YESNO | MB_ICONQUESTION, 0, 10.0, m_parent) == IDYES;
}

bool QtKestlibDialogs::askYesNoDefaultNo(const vexa::VXString& html)
{
    // The second button, No, is the preset one, so Enter alone does not confirm.
    return HtmlMessageBox(html, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0, 10.0, m_parent) == IDYES;
}

KestlibDialogs::SaveAnswer QtKestlibDialogs::askSave(const vexa::VXString& html)
{
    switch (HtmlMessageBox(html, MB_SAVEDISCARDCANCEL | MB_ICONQUESTION, 0, 10.0, m_parent)) {
    case IDYES: return SaveAnswer::Save;
    case IDNO: return SaveAnswer::DontSave;
    // Any result but Yes or No counts as Cancel, so nothing is saved or discarded without a clear
    // answer.
    default: return SaveAnswer::Cancel;
    }
}

void QtKestlibDialogs::showMessage(const vexa::VXString& html)
{
    HtmlMessageBox(html, MB_OK | MB_ICONWARNING, 0, 10.0, m_parent);
}

vexa::VXString QtKestlibDialogs::chooseFile(bool save, const vexa::VXString& filter,
                                            const vexa::VXString& defaultExtension)
{
    const vexa::VXString path = chooseFileName(m_parent, save, filter, showFolder(), defaultExtension);
    // An empty path means no file was chosen, and the remembered folder must survive that.
    if (!path.empty())
        m_lastShowFolder = vexa::VXFilename::dirname(path);
    return path;
}

vexa::VXString QtKestlibDialogs::showFolder()
{
    // The show's own folder, else the one last chosen, else the documents:
    // never a folder the last chooser of another dialog (pictures) left.
    const vexa::VXString current = theMgrBase.fileName();
    // Looking up the folder also remembers it. After a show in /shows/tour has been seen here,
    // /shows/tour is still offered once the current file name is empty.
    if (!current.empty() && vexa::VXFileInfo(vexa::VXFilename::dirname(current)).isFolder())
        m_lastShowFolder = vexa::VXFilename::dirname(current);
    // Tested again at each call, because the folder may have been removed since it was remembered.
    if (!m_lastShowFolder.empty() && vexa::VXFileInfo(m_lastShowFolder).isFolder())
        return m_lastShowFolder;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir())
        return vexa::VXString(docs.toStdString());
    return vexa::VXString(QDir::homePath().toStdString());
}

DMXController* QtKestlibDialogs::editController(DMXController* controller)
{
    EditControllerDialog dlg(controller, m_parent);
    // The controller is fetched while the dialog still exists; null tells the caller that the
    // dialog was not confirmed.
    return dlg.DoModal() == IDOK ? dlg.controller() : nullptr;
}

// Pointers handed out by sceneEditor are invalid after this; the next request with create set
// makes a new editor.
void QtKestlibDialogs::destroyEditors() { m_editor.reset(); }

// Returns null when no editor exists and either create is false or no factory is set. The editor
// stays owned here, so callers must not delete it.
KestlibSceneEditor* QtKestlibDialogs::sceneEditor(bool create)
{
    if (create && !m_editor && m_editorFactory)
        m_editor.reset(m_editorFactory());
    return m_editor.get();
}

int64_t QtKestlibDialogs::about()
{
    AboutDialog dlg;
    return dlg.DoModal();
}

int64_t QtKestlibDialogs::editGroup(DMXSceneGroup* group, void*)
{
    EditGroupDialog dlg(group, m_parent);
    return dlg.DoModal();
}

void QtKestlibDialogs::orderScenes(int kind, KestlibSceneListPanel* list)
{
    OrderScenesDialog dlg(kind, m_parent, list);
    dlg.DoModal();
}

void QtKestlibDialogs::orderDevices(KestlibDeviceListPanel* list)
{
    OrderDevicesDialog dlg(m_parent, list);
    dlg.DoModal();
}

void QtKestlibDialogs::insertDevices(KestlibDeviceListPanel* list)
{
    InsertDevicesDialog dlg(m_parent, list);
    dlg.DoModal();
}

bool QtKestlibDialogs::editDevice(DMXDevice* device)
{
    EditDeviceDialog dlg(device, m_parent);
    return dlg.DoModal() == IDOK;
}

bool QtKestlibDialogs::editUniverse(DMXUniverse* universe, QWidget* parent)
{
    EditUniverseDialog dlg(universe, parent ? parent : m_parent);
    return dlg.DoModal() == IDOK;
}

bool QtKestlibDialogs::editTemplate(DMXDeviceTemplate* tmpl, QWidget* parent)
{
    EditTemplateDialog dlg(tmpl, parent ? parent : m_parent);
    return dlg.DoModal() == IDOK;
}

void QtKestlibDialogs::beginWaitCursor()
{
    // Qt stacks override cursors, so only the outermost begin pushes one. For begin, begin, end,
    // end the count runs 1, 2, 1, 0, with the cursor set at the first call and restored at the
    // last.
    if (m_waits++ == 0 && qApp)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void QtKestlibDialogs::endWaitCursor()
{
    // A surplus end is ignored; a count of -1 would make the next begin miss its test for zero and
    // show no cursor.
    if (m_waits <= 0)
        return;
    if (--m_waits == 0 && qApp)
        QApplication::restoreOverrideCursor();
}
