// GFont: face, size in points, style and colour. A font carries its colour;
// text drawn with colour VF_COLOR_DEFAULT takes it from the font.
// Style: bit 0 bold, bit 1 italic (0 regular, 1 bold, 2 italic).
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"
#include <QFont>

class XDC;

class GFont {
public:
    enum Style { Regular = 0, Bold = 1, Italic = 2 };

    GFont();   // "Arial", 8 pt, regular, black
    GFont(const vexa::VXString& face, double points, int style = Regular, COLORREF color = 0);
    GFont(const GFont&) = default;
    GFont& operator=(const GFont&) = default;

    const vexa::VXString& face() const { return m_face; }
    double size() const { return m_size; }
    int style() const { return m_style; }
    COLORREF color() const { return m_color; }
    void color(COLORREF c) { m_color = c; }

    // Sized in pixels as a 96-DPI desktop sizes the points; the face is an
    // installed face with the same metrics when the named one is missing.
    QFont toQFont() const;
    static GFont fromQFont(const QFont& font);
    static int pixelSize(double points);
    static QString installedFace(const vexa::VXString& face);
    // Makes this the context's font and its text colour.
    void select(XDC& dc) const;

private:
    vexa::VXString m_face;
    double m_size;
    int m_style;
    COLORREF m_color;
};
