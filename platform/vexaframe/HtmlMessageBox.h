// Questions and notices to the user: a modal QMessageBox showing rich text.
// The text is HTML (<b>, <p>, <br>); anything that came from a file or a peer
// (device, scene or file names) must go through htmlEscape first, so that a
// name like "<b>" or "a&b" shows as written and cannot change the markup.
//
// type: MB_OK, MB_OKCANCEL, MB_YESNOCANCEL, MB_YESNO, MB_SAVEDISCARDCANCEL plus
// an icon (MB_ICONERROR, MB_ICONQUESTION 0x20, MB_ICONWARNING 0x30,
// MB_ICONINFORMATION 0x40) plus the default button (MB_DEFBUTTON1, the
// first, unless MB_DEFBUTTON2 or MB_DEFBUTTON3 names another). Returns IDOK, IDCANCEL, IDYES or IDNO (Save is
// IDYES, Don't Save IDNO). The third argument is kept for the callers (they
// pass 0) and unused; textSize is in points.
//
// Once an end signal came (CVexaApp::endRequested) no box shows: IDCANCEL.
//
// The box is centred over the window of `parent`; without one, over the
// active modal dialog or the active window, so that it never opens in the
// middle of the screen away from the window it is about.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"
#include <functional>

class QWidget;

vexa::VXString htmlEscape(std::string_view text);

int HtmlMessageBox(const vexa::VXString& html, unsigned type = MB_OK, unsigned reserved = 0, double textSize = 10.0,
                   QWidget* parent = nullptr);
// The text is the string resource of that number (VXString::load).
int HtmlMessageBox(unsigned resourceId, unsigned type = MB_OK, unsigned reserved = 0, double textSize = 10.0,
                   QWidget* parent = nullptr);

// Tests answer message boxes without showing them: while set, every box goes
// to the responder (html, type) and returns its answer. Empty restores.
using HtmlMessageBoxResponder = std::function<int(const vexa::VXString& html, unsigned type)>;
void setHtmlMessageBoxResponder(HtmlMessageBoxResponder responder);
