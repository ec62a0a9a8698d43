#include "ui/dialogs/QtKestlibDialogs.h"

#include <QApplication>
#include <QCursor>
#include "platform/vexaframe/HtmlMessageBox.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/EditControllerDialog.h"
#include "ui/dialogs/EditDeviceDialog.h"
#include "ui/dialogs/EditGroupDialog.h"
#include "ui/dialogs/FileChooser.h"
#include "ui/dialogs/InsertDevicesDialog.h"
#include "ui/dialogs/OrderDialogs.h"

QtKestlibDialogs::QtKestlibDialogs(QWidget* parent) : m_parent(parent) {}

QtKestlibDialogs::~QtKestlibDialogs()
{
    while (m_waits > 0)
        endWaitCursor();
}

bool QtKestlibDialogs::askYesNo(const vexa::VXString& html)
{
    return HtmlMessageBox(html, MB_YESNO | MB_ICONQUESTION, 0, 10.0, m_parent) == IDYES;
}

KestlibDialogs::SaveAnswer QtKestlibDialogs::askSave(const vexa::VXString& html)
{
    switch (HtmlMessageBox(html, MB_SAVEDISCARDCANCEL | MB_ICONQUESTION, 0, 10.0, m_parent)) {
    case IDYES: return SaveAnswer::Save;
    case IDNO: return SaveAnswer::DontSave;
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
    return chooseFileName(m_parent, save, filter, vexa::VXString(), defaultExtension);
}

DMXController* QtKestlibDialogs::editController(DMXController* controller)
{
    EditControllerDialog dlg(controller, m_parent);
    return dlg.DoModal() == IDOK ? dlg.controller() : nullptr;
}

void QtKestlibDialogs::destroyEditors() { m_editor.reset(); }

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

void QtKestlibDialogs::beginWaitCursor()
{
    if (m_waits++ == 0 && qApp)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void QtKestlibDialogs::endWaitCursor()
{
    if (m_waits <= 0)
        return;
    if (--m_waits == 0 && qApp)
        QApplication::restoreOverrideCursor();
}
