// The main window's geometry across starts: each start is a new preferences object over the
// same file in a private home and a new QML window, placed before it is shown as the launcher
// places it; the screen is the offscreen platform's.

#include "app/WindowGeometry.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunebox;

class WindowGeometryTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<SecretStore> m_secrets;

    // One start of the application: its preferences read from the file, its window shown.
    struct Start
    {
        std::unique_ptr<Preferences> preferences;
        std::unique_ptr<QQmlApplicationEngine> engine;
        QQuickWindow *window = nullptr;
    };
    Start start()
    {
        Start s;
        s.preferences = std::make_unique<Preferences>(iniPath(), *m_secrets);
        s.engine = std::make_unique<QQmlApplicationEngine>();
        s.engine->loadData("import QtQuick\nWindow { visible: true; width: 320; height: 568 }");
        s.window = qobject_cast<QQuickWindow *>(s.engine->rootObjects().value(0));
        if (s.window) {
            WindowGeometry::keep(s.window, *s.preferences);
        }
        return s;
    }
    QString iniPath() const { return m_home.filePath(QStringLiteral("Tunebox.ini")); }
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    void forget()
    {
        Preferences prefs(iniPath(), *m_secrets);
        for (const char *key : {"width", "height", "x", "y", "maximized"}) {
            prefs.removeObjectForKey(QStringLiteral("window/") + QLatin1String(key));
        }
        prefs.synchronize();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_secrets = std::make_unique<SecretStore>(SecretStore::Backend::File,
                                                  m_home.filePath(QStringLiteral("secrets")));
        QVERIFY(WindowGeometry::platformPlacesWindows());
    }

    void init() { forget(); }

    // Nothing kept: the first start's size for the screen, whole on it, never below the
    // narrow layout's.
    void aFirstStartFitsTheScreen()
    {
        Start s = start();
        QVERIFY(s.window);
        QTRY_VERIFY(s.window->isExposed());
        const QRect expected = WindowGeometry::defaultGeometry(available());
        QCOMPARE(s.window->size(), expected.size());
        QVERIFY(s.window->width() >= 320 && s.window->height() >= 568);
        QVERIFY(available().contains(s.window->frameGeometry()));
        // On a desktop screen: nine by sixteen, most of the height, centred.
        const QRect desktop = WindowGeometry::defaultGeometry(QRect(0, 0, 1920, 1050));
        QCOMPARE(desktop.height(), 892);
        QCOMPARE(desktop.width(), 501);
        QCOMPARE(desktop.center(), QRect(0, 0, 1920, 1050).center());
        // On a laptop's: the narrow layout's size, centred.
        QCOMPARE(WindowGeometry::defaultGeometry(QRect(0, 0, 1366, 740)), QRect(523, 86, 320, 568));
        // On a small one: the minimum, its top left corner in sight.
        QCOMPARE(WindowGeometry::defaultGeometry(QRect(0, 0, 300, 500)), QRect(0, 0, 320, 568));
    }

    // Moved and resized in one start, then maximised in the next: the third opens maximised
    // and comes back to the size and place of the first.
    void theGeometryIsKeptAcrossStarts()
    {
        const QSize size(360, 590);
        const QPoint place(50, 6);
        {
            Start first = start();
            QTRY_VERIFY(first.window->isExposed());
            first.window->resize(size);
            first.window->setFramePosition(place);
            QTRY_COMPARE(
                Preferences(iniPath(), *m_secrets).integerForKey(QStringLiteral("window/width")),
                size.width());
            QTRY_COMPARE(
                Preferences(iniPath(), *m_secrets).integerForKey(QStringLiteral("window/x")),
                place.x());
        }
        {
            Start second = start();
            QTRY_VERIFY(second.window->isExposed());
            QCOMPARE(second.window->size(), size);
            QCOMPARE(second.window->framePosition(), place);
            QVERIFY(!(second.window->windowStates() & Qt::WindowMaximized));
            second.window->showMaximized();
            QTRY_VERIFY(second.window->windowStates() & Qt::WindowMaximized);
            QTRY_VERIFY(
                Preferences(iniPath(), *m_secrets).boolForKey(QStringLiteral("window/maximized")));
            // The size it comes back to is kept, not the maximised one.
            QCOMPARE(
                Preferences(iniPath(), *m_secrets).integerForKey(QStringLiteral("window/height")),
                size.height());
        }
        {
            Start third = start();
            QTRY_VERIFY(third.window->isExposed());
            QTRY_VERIFY(third.window->windowStates() & Qt::WindowMaximized);
            third.window->showNormal();
            QTRY_COMPARE(third.window->size(), size);
            QTRY_VERIFY(
                !Preferences(iniPath(), *m_secrets).boolForKey(QStringLiteral("window/maximized")));
        }
    }

    // What is kept but cannot be used as it is.
    void aBrokenKeptGeometryIsNotUsed_data()
    {
        QTest::addColumn<QVariantList>("kept"); // width, height, x, y
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("place"); // (-1, -1): centred
        const QRect first = WindowGeometry::defaultGeometry(available());
        QTest::newRow("words") << QVariantList{"wide", "tall", 10, 10} << first.size()
                               << first.topLeft();
        QTest::newRow("no height")
            << QVariantList{400, QVariant(), 10, 10} << first.size() << first.topLeft();
        QTest::newRow("empty") << QVariantList{0, 500, 10, 10} << first.size() << first.topLeft();
        QTest::newRow("negative") << QVariantList{-300, -1, 10, 10} << first.size()
                                  << first.topLeft();
        QTest::newRow("tiny, grown to the narrow layout")
            << QVariantList{100, 100, 10, 10} << QSize(320, 568) << QPoint(10, 10);
        QTest::newRow("beyond the screen, shrunk to it")
            << QVariantList{50000, 50000, 0, 0} << available().size() << available().topLeft();
        QTest::newRow("off every screen, centred")
            << QVariantList{400, 580, 9000, 9000} << QSize(400, 580) << QPoint(-1, -1);
        QTest::newRow("above the screen's top, centred")
            << QVariantList{400, 580, 10, -400} << QSize(400, 580) << QPoint(-1, -1);
        QTest::newRow("a place that is no number, centred")
            << QVariantList{400, 580, "left", 3} << QSize(400, 580) << QPoint(-1, -1);
    }
    void aBrokenKeptGeometryIsNotUsed()
    {
        QFETCH(QVariantList, kept);
        QFETCH(QSize, size);
        QFETCH(QPoint, place);
        {
            Preferences prefs(iniPath(), *m_secrets);
            const char *keys[] = {"width", "height", "x", "y"};
            for (int i = 0; i < 4; ++i) {
                prefs.setObject(QStringLiteral("window/") + QLatin1String(keys[i]), kept.at(i));
            }
            prefs.synchronize();
        }
        Start s = start();
        QVERIFY(s.window);
        QTRY_VERIFY(s.window->isExposed());
        QCOMPARE(s.window->size(), size);
        if (place == QPoint(-1, -1)) {
            // Centred (the frame, unknown before the window shows, may shift it a little).
            const QPoint off = s.window->frameGeometry().center() - available().center();
            QVERIFY2(off.manhattanLength() <= 8, qPrintable(QDebug::toString(off)));
        } else {
            QCOMPARE(s.window->framePosition(), place);
        }
    }
};

QTEST_MAIN(WindowGeometryTest)
#include "tst_window_geometry.moc"
