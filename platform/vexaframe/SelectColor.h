// SelectColor: the colour chooser (QColorDialog). On a choice the colour is
// written and the result is true; Cancel leaves it alone. Tests set a chooser
// that answers without a dialog.
#pragma once
#include "platform/vexaframe/VFTypes.h"
#include <functional>

class QWidget;

bool SelectColor(COLORREF& color, QWidget* parent = nullptr);

// Returns true and sets the colour to "choose", false to "cancel".
using SelectColorChooser = std::function<bool(COLORREF& color)>;
void setSelectColorChooser(SelectColorChooser chooser);
