/*
 * Checks the theme palette's fixed colours and arrow image, the menu width taken from the focused
 * window, and the drawing helpers for colours with alpha, one-colour images and inset hit areas.
 * It ends by loading a QML button whose containment mask is a HitTestArea and clicking around it.
 * Each `_data` slot fills a table whose rows the matching slot reads back by column name with
 * QFETCH. The QML case registers the application's types on its own engine before compiling the
 * inline component.
 */
#include "ui/DrawingUtils.h"
#include "ui/QmlRegistration.h"
#include "ui/ThemePalette.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace tunebox;

class ThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void paletteColours()
    {
        // The selection and play colours are one colour, so the checks below on the selection
        // colour cover both.
        QCOMPARE(ThemePalette::selectionColor(), ThemePalette::playColor());
        QCOMPARE(ThemePalette::selectionColor().toRgb(), QColor(54, 130, 173));
        QCOMPARE(ThemePalette::redColor().toRgb(), QColor(231, 76, 60));
        // Compared as float, so the red component must be exactly 54/255 and not merely round to
        // 54.
        QCOMPARE(float(ThemePalette::selectionColor().redF()), 54.0f / 255.0f);
        QCOMPARE(ThemePalette::itemsColor(), QColor(Qt::black));
        QCOMPARE(ThemePalette::itemTextColor(), QColor(Qt::white));
        QVERIFY(!ThemePalette::arrowImage().isNull()); // our own image is in the resources
    }

    void menuWidthFollowsTheFocusedWindow()
    {
        // Holds only while no window has focus, so this slot must run before any slot that shows a
        // window.
        QCOMPARE(ThemePalette::menuWidth(), 0.0); // no window yet
        QWindow window;
        window.resize(333, 200);
        window.show();
        window.requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), &window);
        QCOMPARE(ThemePalette::menuWidth(), 333.0);
    }

    void colourWithAlpha_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("rgb keeps its components")
            << ThemePalette::selectionColor()
            << QColor::fromRgbF(54 / 255.f, 130 / 255.f, 173 / 255.f, 0.5f);
        QTest::newRow("rgb white stays white")
            << QColor(Qt::white) << QColor::fromRgbF(1, 1, 1, 0.5f);
        // Only a colour specified as RGB keeps its components; HSV, CMYK and invalid colours all
        // come back as black with the new alpha.
        QTest::newRow("hsv is not rgb: black")
            << QColor::fromHsv(120, 255, 255) << QColor::fromRgbF(0, 0, 0, 0.5f);
        QTest::newRow("cmyk is not rgb: black")
            << QColor::fromCmyk(0, 0, 0, 0) << QColor::fromRgbF(0, 0, 0, 0.5f);
        QTest::newRow("invalid: black") << QColor() << QColor::fromRgbF(0, 0, 0, 0.5f);
    }

    void colourWithAlpha()
    {
        QFETCH(QColor, colour);
        QFETCH(QColor, expected);
        // Packed 8-bit values are compared, so both sides go through the same rounding of the 0.5
        // alpha.
        QCOMPARE(color(colour, 0.5).rgba(), expected.rgba());
    }

    void oneColourImages()
    {
        const QColor blue = ThemePalette::selectionColor();
        const QImage dot = imageWithColor(blue);
        QCOMPARE(dot.size(), QSize(1, 1));
        QCOMPARE(dot.pixelColor(0, 0).rgb(), blue.rgb());

        const QImage square = imageWithColor(blue, QRectF(0, 0, 38, 38));
        QCOMPARE(square.size(), QSize(38, 38));
        for (int y = 0; y < 38; ++y) {
            for (int x = 0; x < 38; ++x) {
                QCOMPARE(square.pixel(x, y), blue.rgba());
            }
        }

        // An origin inside: the image has the rect's size, filled only where the rect falls.
        const QImage offset = imageWithColor(blue, QRectF(10, 10, 20, 20));
        // The rect spans 10 to 30 while the image spans 0 to 20, so only the lower-right 10 by 10
        // quarter is opaque.
        QCOMPARE(offset.size(), QSize(20, 20));
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool filled = x >= 10 && y >= 10;
                QCOMPARE(qAlpha(offset.pixel(x, y)), filled ? 255 : 0);
            }
        }
        // A zero-width rect gives a null image rather than an empty one.
        QVERIFY(imageWithColor(blue, QRectF(0, 0, 0, 5)).isNull());
    }

    void hitTest_data()
    {
        QTest::addColumn<qreal>("inset");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        // A 30 by 30 button.
        QTest::newRow("-20: corner of the 70 by 70 area")
            << -20.0 << true << true << QPointF(-19.5, 49.5) << true;
        // With inset -20 the area runs from -20 to 50 on each axis, so x = -20.5 lies just outside
        // it.
        QTest::newRow("-20: just beyond it")
            << -20.0 << true << true << QPointF(-20.5, 10) << false;
        QTest::newRow("-15: inside the larger area")
            << -15.0 << true << true << QPointF(40, 40) << true;
        // A disabled or hidden button ignores the insets, so (40, 40) falls outside its 30 by 30
        // bounds.
        QTest::newRow("-15 disabled: only its bounds")
            << -15.0 << false << true << QPointF(40, 40) << false;
        QTest::newRow("-15 disabled: inside its bounds")
            << -15.0 << false << true << QPointF(10, 10) << true;
        QTest::newRow("-15 hidden: only its bounds")
            << -15.0 << true << false << QPointF(-5, 10) << false;
        QTest::newRow("no insets: its bounds") << 0.0 << true << true << QPointF(31, 10) << false;
        // An inset of 5 shrinks the area to 5 to 25, leaving (2, 2) outside.
        QTest::newRow("positive insets shrink") << 5.0 << true << true << QPointF(2, 2) << false;
    }

    void hitTest()
    {
        QFETCH(qreal, inset);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        // The same inset goes on all four sides, as in every data row.
        const EdgeInsets insets{inset, inset, inset, inset};
        QCOMPARE(pointInside(QRectF(0, 0, 30, 30), insets, enabled, visible, point), inside);
    }

    // The enlarged area really takes the clicks of a QML button next to it.
    void qmlButtonTakesClicksAroundIt()
    {
        QQmlEngine engine;
        registerQmlTypes(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import Tunebox
            Window {
                width: 200; height: 200; visible: true
                property int clicks: 0
                property alias button: b
                Button {
                    id: b
                    x: 85; y: 85; width: 30; height: 30
                    containmentMask: HitTestArea { target: b; top: -15; left: -15; bottom: -15; right: -15 }
                    onClicked: clicks++
                }
            })",
                          QUrl());
        // The unique_ptr owns the window, so it is destroyed when the slot returns.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The button spans 85 to 115 and its -15 insets widen that to 70 to 130, so (75, 75) is
        // inside.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(75, 75)); // 10 px outside
        QTRY_COMPARE(root->property("clicks").toInt(), 1);
        // Missing this click is proven by the count reaching only 2 after the next click, which is
        // inside.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(60, 60)); // 25 px outside
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(100, 100));
        QTRY_COMPARE(root->property("clicks").toInt(), 2);
        root->property("button").value<QQuickItem *>()->setEnabled(false);
        // Disabled, the button is hit-tested against its bounds only, so this click outside them
        // does not count.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(75, 75));
        QCOMPARE(root->property("clicks").toInt(), 2);
    }
};

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
