#pragma once

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace tunebox {

// The colour with another alpha. Only a plain RGB colour keeps its red, green and blue; a
// colour in any other space (HSV, HSL, CMYK, or an invalid one) gives black with that alpha.
QColor color(const QColor &colour, qreal alpha);

// A 1-by-1 image of one colour, stretched over bars and selected rows.
QImage imageWithColor(const QColor &colour);
// An image the size of rect whose part at rect (in the image's own coordinates) is filled
// with the colour; the rest stays transparent. A rect with a non-positive size gives a null
// image.
QImage imageWithColor(const QColor &colour, const QRectF &rect);

// Hit-test insets of a button: top, left, bottom, right. Negative values make the touch area
// larger than the button.
struct EdgeInsets
{
    qreal top = 0;
    qreal left = 0;
    qreal bottom = 0;
    qreal right = 0;

    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

// The hit test of a button with insets: with no insets, or on a disabled or hidden button,
// the button's own bounds decide; otherwise the bounds moved in by the insets.
bool pointInside(const QRectF &bounds, const EdgeInsets &insets, bool enabled, bool visible,
                 const QPointF &point);

// The enlarged touch area of a QML button: set it as the button's containmentMask.
//   Button { id: b; containmentMask: HitTestArea { target: b; top: -15; left: -15; ... } }
class HitTestArea : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(qreal top READ top WRITE setTop NOTIFY changed)
    Q_PROPERTY(qreal left READ left WRITE setLeft NOTIFY changed)
    Q_PROPERTY(qreal bottom READ bottom WRITE setBottom NOTIFY changed)
    Q_PROPERTY(qreal right READ right WRITE setRight NOTIFY changed)

public:
    using QObject::QObject;

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    qreal top() const { return m_insets.top; }
    void setTop(qreal v);
    qreal left() const { return m_insets.left; }
    void setLeft(qreal v);
    qreal bottom() const { return m_insets.bottom; }
    void setBottom(qreal v);
    qreal right() const { return m_insets.right; }
    void setRight(qreal v);
    // All four at once; a later call replaces the earlier insets.
    void setHitTestEdgeInsets(const EdgeInsets &insets);
    EdgeInsets hitTestEdgeInsets() const { return m_insets; }

    // The point is in the target's coordinates.
    Q_INVOKABLE bool contains(const QPointF &point) const;

signals:
    void changed();

private:
    QPointer<QQuickItem> m_target;
    EdgeInsets m_insets;
};

// Serves "image://solid/<colour>" (a colour name or #rrggbb / #aarrggbb) as imageWithColor.
class SolidColorImageProvider : public QQuickImageProvider
{
public:
    SolidColorImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace tunebox
