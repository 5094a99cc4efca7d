/*
 * Drawing and hit-test helpers. HitTestArea passes its target's size and enabled and visible state
 * to pointInside, and SolidColorImageProvider turns an image URL id into a one-pixel image through
 * imageWithColor.
 */
#include "ui/DrawingUtils.h"

#include <QPainter>
#include <QtDebug>

namespace tunebox {

QColor color(const QColor &colour, qreal alpha)
{
    // Nothing is converted, so an HSV red with alpha 0.5 comes back as black at half alpha.
    if (colour.spec() == QColor::Rgb || colour.spec() == QColor::ExtendedRgb) {
        QColor c = colour;
        c.setAlphaF(float(alpha));
        return c;
    }
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

QImage imageWithColor(const QColor &colour)
{
    return imageWithColor(colour, QRectF(0, 0, 1, 1));
}

QImage imageWithColor(const QColor &colour, const QRectF &rect)
{
    // toSize rounds, so a rect 0.4 wide gives width 0 and a null image rather than a painted one.
    const QSize size = rect.size().toSize();
    if (size.width() <= 0 || size.height() <= 0) {
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(rect, colour);
    return image;
}

bool pointInside(const QRectF &bounds, const EdgeInsets &insets, bool enabled, bool visible,
                 const QPointF &point)
{
    // Negative insets enlarge the area. For a 40-wide button, left and right of -15 give x from
    // -15 to 55, because adjusted adds left and subtracts right.
    if (insets.isZero() || !enabled || !visible) {
        return bounds.contains(point);
    }
    const QRectF area = bounds.adjusted(insets.left, insets.top, -insets.right, -insets.bottom);
    return area.contains(point);
}

void HitTestArea::setTarget(QQuickItem *target)
{
    if (m_target != target) {
        m_target = target;
        emit changed();
    }
}

void HitTestArea::setTop(qreal v)
{
    m_insets.top = v;
    emit changed();
}

void HitTestArea::setLeft(qreal v)
{
    m_insets.left = v;
    emit changed();
}

void HitTestArea::setBottom(qreal v)
{
    m_insets.bottom = v;
    emit changed();
}

void HitTestArea::setRight(qreal v)
{
    m_insets.right = v;
    emit changed();
}

void HitTestArea::setHitTestEdgeInsets(const EdgeInsets &insets)
{
    m_insets = insets;
    emit changed();
}

bool HitTestArea::contains(const QPointF &point) const
{
    // A target that was never set, or that has been destroyed, contains no point.
    if (!m_target) {
        return false;
    }
    const QRectF bounds(0, 0, m_target->width(), m_target->height());
    return pointInside(bounds, m_insets, m_target->isEnabled(), m_target->isVisible(), point);
}

QImage SolidColorImageProvider::requestImage(const QString &id, QSize *size,
                                             const QSize &requestedSize)
{
    const QColor colour = QColor::fromString(id);
    if (!colour.isValid()) {
        qWarning("SolidColorImageProvider: \"%s\" is not a colour", qPrintable(id));
    }
    // An id that is not a colour is only logged, and a transparent pixel is served in its place.
    const QImage image = imageWithColor(colour.isValid() ? colour : QColor(Qt::transparent));
    if (size) {
        *size = image.size();
    }
    Q_UNUSED(requestedSize); // one pixel, stretched by the Image that shows it
    return image;
}

} // namespace tunebox
