// The open and save-as file dialogs of the editing dialogs and of the core.
// Filters come in the "Name (*.a;*.b)|*.a; *.b||" form. Tests set a chooser
// that answers without a dialog.
#pragma once
#include <functional>
#include "platform/vexacore/VXString.h"

class QWidget;

// The Qt filter of a "Name|patterns||" filter: one "Name (patterns)" per pair.
vexa::VXString qtFileFilter(const vexa::VXString& filter);

// The chosen file, empty when cancelled. `folder` is where it starts (may be
// empty); the save dialog adds `defaultExtension` to a name that has none
// before it asks whether to replace the file of that name.
vexa::VXString chooseFileName(QWidget* parent, bool save, const vexa::VXString& filter,
                              const vexa::VXString& folder, const vexa::VXString& defaultExtension = {});

using FileChooser = std::function<vexa::VXString(bool save, const vexa::VXString& filter,
                                                 const vexa::VXString& folder)>;
// While set, chooseFileName asks it instead of showing a dialog. Empty restores.
void setFileChooser(FileChooser chooser);
