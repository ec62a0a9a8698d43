#include "platform/vexaframe/HtmlMessageBox.h"
#include <QApplication>
#include <QMessageBox>
#include <mutex>

namespace {
std::mutex g_responderMutex;
HtmlMessageBoxResponder g_responder;
}

vexa::VXString htmlEscape(std::string_view text)
{
    return vexa::vxHtmlEscape(text);
}

void setHtmlMessageBoxResponder(HtmlMessageBoxResponder responder)
{
    std::lock_guard<std::mutex> lock(g_responderMutex);
    g_responder = std::move(responder);
}

int HtmlMessageBox(const vexa::VXString& html, unsigned type, unsigned, double textSize, QWidget* parent)
{
    {
        HtmlMessageBoxResponder r;
        {
            std::lock_guard<std::mutex> lock(g_responderMutex);
            r = g_responder;
        }
        if (r)
            return r(html, type);
    }
    QMessageBox box(parent);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setTextFormat(Qt::RichText);
    box.setText(QString::fromStdString(html));
    QFont f = box.font();
    f.setPointSizeF(textSize > 0 ? textSize : 10.0);
    box.setFont(f);
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (type & 0xF) {
    case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; escape = QMessageBox::Cancel; break;
    case MB_YESNOCANCEL: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; escape = QMessageBox::Cancel; break;
    case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; escape = QMessageBox::No; break;
    default: buttons = QMessageBox::Ok; break;
    }
    box.setStandardButtons(buttons);
    box.setEscapeButton(escape);
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

int HtmlMessageBox(unsigned resourceId, unsigned type, unsigned reserved, double textSize, QWidget* parent)
{
    vexa::VXString text;
    if (!text.load(resourceId))
        text.format("(text %u)", resourceId);
    return HtmlMessageBox(text, type, reserved, textSize, parent);
}
