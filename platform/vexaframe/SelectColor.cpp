/*
 * Answers from the installed chooser if there is one, otherwise from QColorDialog.
 */
#include "platform/vexaframe/SelectColor.h"
#include "platform/vexaframe/VFColor.h"
#include <QColorDialog>
#include <mutex>

namespace {
std::mutex g_mutex;
SelectColorChooser g_chooser;
}

void setSelectColorChooser(SelectColorChooser chooser)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_chooser = std::move(chooser);
}

bool SelectColor(COLORREF& color, QWidget* parent)
{
    // The chooser is copied under the lock and called after its release, so it may itself call
    // setSelectColorChooser() without blocking on the mutex.
    SelectColorChooser chooser;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        chooser = g_chooser;
    }
    if (chooser)
        return chooser(color);
    QColor initial = colorToQt(color);
    QColor chosen = QColorDialog::getColor(initial.isValid() ? initial : QColor(Qt::white), parent);
    if (!chosen.isValid())
        return false;
    color = colorFromQt(chosen);
    return true;
}
