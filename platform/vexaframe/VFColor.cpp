/*
 * Converts channel by channel; COLORREF carries no alpha, so a translucent QColor comes back
 * opaque.
 */
#include "platform/vexaframe/VFColor.h"

QColor colorToQt(COLORREF color)
{
    if (isSpecialColor(color))
        return QColor();
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

COLORREF colorFromQt(const QColor& color)
{
    if (!color.isValid())
        return VF_COLOR_NONE;
    QColor rgb = color.toRgb();
    return RGB(rgb.red(), rgb.green(), rgb.blue());
}
