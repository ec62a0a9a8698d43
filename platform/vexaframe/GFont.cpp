#include "platform/vexaframe/GFont.h"
#include "platform/vexaframe/XDC.h"
#include <QFontDatabase>
#include <QFontInfo>
#include <cmath>

namespace {
// Faces the windows were designed with, and the installed faces with the same
// metrics. Letting fontconfig choose may give a wider face (DejaVu Sans for
// "MS Shell Dlg"), and then the fixed rectangles cut the texts.
struct FaceAlias { const char* face; const char* metricTwin; };
constexpr FaceAlias kAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Tahoma", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
};

bool installed(const QString& family)
{
    static const QStringList families = QFontDatabase::families();
    return families.contains(family, Qt::CaseInsensitive);
}
}

GFont::GFont() : GFont("Arial", 8.0) {}

GFont::GFont(const vexa::VXString& face, double points, int style, COLORREF color)
    : m_face(face), m_size(points > 0 ? points : 8.0), m_style(style), m_color(color)
{
}

QString GFont::installedFace(const vexa::VXString& face)
{
    QString wanted = QString::fromStdString(face);
    for (const FaceAlias& a : kAliases)
        if (wanted.compare(QLatin1String(a.face), Qt::CaseInsensitive) == 0 && !installed(wanted) &&
            installed(QLatin1String(a.metricTwin)))
            return QLatin1String(a.metricTwin);
    return wanted;
}

int GFont::pixelSize(double points)
{
    // Points at 96 pixels per inch, rounded as the desktop rounds them, whatever
    // resolution the display reports; high-resolution screens scale the whole
    // window instead.
    return std::max(1, int(std::lround(points * 96.0 / 72.0)));
}

GFont GFont::fromQFont(const QFont& font)
{
    double points = font.pixelSize() > 0 ? font.pixelSize() * 72.0 / 96.0 : font.pointSizeF();
    int style = (font.bold() ? Bold : 0) | (font.italic() ? Italic : 0);
    return GFont(vexa::VXString(font.family().toStdString()), points, style);
}

QFont GFont::toQFont() const
{
    QFont f(installedFace(m_face));
    f.setPixelSize(pixelSize(m_size));
    f.setBold((m_style & Bold) != 0);
    f.setItalic((m_style & Italic) != 0);
    // Hinting off keeps metrics the same on every machine with the same fonts.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void GFont::select(XDC& dc) const
{
    dc.SelectFont(*this);
}
