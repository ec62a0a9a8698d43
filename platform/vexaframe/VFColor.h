// The one conversion between the system's COLORREF (0x00BBGGRR) and QColor.
// The special values (VF_COLOR_NONE, VF_COLOR_DEFAULT, anything with a high
// byte) are not colours: they map to an invalid QColor, and an invalid QColor
// maps back to VF_COLOR_NONE. Callers test before painting.
#pragma once
#include "platform/vexaframe/VFTypes.h"
#include <QColor>

QColor colorToQt(COLORREF color);
COLORREF colorFromQt(const QColor& color);
