/*
 * Builds the palette values that are computed rather than inline: the accent and red colours from
 * 0–255 components, the menu width from whichever window has focus, the arrow image from
 * resources, and the system's general font family.
 */
#include "ui/ThemePalette.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QWindow>

namespace tunebox {

namespace {
// Each component is n/255 rounded to single precision, as the colours were specified.
QColor rgb255(int r, int g, int b)
{
    // Each component is divided in float first; 54, for example, becomes 54/255 ≈ 0.2118 before
    // QColor stores it.
    return QColor::fromRgbF(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f);
}
} // namespace

QColor ThemePalette::selectionColor()
{
    return rgb255(54, 130, 173);
}

QColor ThemePalette::playColor()
{
    return rgb255(54, 130, 173);
}

QColor ThemePalette::redColor()
{
    return rgb255(231, 76, 60);
}

qreal ThemePalette::menuWidth()
{
    const QWindow *window = QGuiApplication::focusWindow();
    return window ? window->width() : 0;
}

QImage ThemePalette::arrowImage()
{
    return QImage(QStringLiteral(":/images/topmenu_arrow.svg"));
}

QString ThemePalette::boldFontFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace tunebox
