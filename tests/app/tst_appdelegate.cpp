#include "app/AppDelegate.h"
#include "platform/Dispatch.h"
#include "platform/OperationQueue.h"

#include <QtTest>

using namespace tunebox;

namespace {
// Records what the delegate asked of the main screen.
class RecordingMainScreen : public MainScreenCommands
{
public:
    QStringList calls;
    void needAudioToPlay(bool byUser) override { calls << QStringLiteral("next %1").arg(byUser); }
    void needPrevToPlay(bool byUser) override { calls << QStringLiteral("prev %1").arg(byUser); }
    void playerDidPlayOrPause() override { calls << QStringLiteral("toggle"); }
    void stop() override { calls << QStringLiteral("stop"); }
};
} // namespace

class AppDelegateTest : public QObject
{
    Q_OBJECT

    RecordingMainScreen *m_main = nullptr;
    int m_created = 0;

private slots:
    void initTestCase()
    {
        AppDelegate::instance().setMainViewControllerFactory([this] {
            ++m_created;
            m_main = new RecordingMainScreen;
            return m_main;
        });
    }

    void remoteControlTable_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("subtype");
        QTest::addColumn<QString>("call");
        QTest::newRow("toggle") << 2 << 103 << "toggle";
        QTest::newRow("next") << 2 << 104 << "next 1";
        QTest::newRow("previous") << 2 << 105 << "prev 1";
        for (int subtype : {100, 101, 102, 106, 107, 108, 109}) {
            QTest::newRow(qPrintable(QStringLiteral("ignored %1").arg(subtype)))
                << 2 << subtype << QString();
        }
        QTest::newRow("not a remote-control event") << 1 << 103 << QString();
    }

    void remoteControlTable()
    {
        QFETCH(int, type);
        QFETCH(int, subtype);
        QFETCH(QString, call);
        if (m_main) {
            m_main->calls.clear();
        }
        AppDelegate::instance().remoteControlReceivedWithEvent(type, subtype);
        if (call.isEmpty()) {
            QVERIFY(!m_main || m_main->calls.isEmpty());
        } else {
            QVERIFY(m_main); // created on demand
            QCOMPARE(m_main->calls, QStringList{call});
        }
    }

    void mainScreenIsCreatedOnce()
    {
        MainScreenCommands *first = AppDelegate::instance().returnOrCreateMainViewController();
        QCOMPARE(AppDelegate::instance().returnOrCreateMainViewController(), first);
        QCOMPARE(m_created, 1);
    }

    void logoutFromAnyThreadStopsThenSignsOutOnMain()
    {
        QStringList order;
        bool hookOnMain = false;
        AppDelegate::instance().setSignOutHook([&] {
            hookOnMain = isMainThread();
            order = m_main->calls;
            order << QStringLiteral("sign-in screen");
        });
        m_main->calls.clear();
        QSignalSpy signedOut(&AppDelegate::instance(), &AppDelegate::signedOut);
        OperationQueue worker(1);
        worker.addOperation([] { ApplicationShell::installed()->logout(); });
        QTRY_COMPARE(signedOut.size(), 1);
        QVERIFY(hookOnMain);
        QCOMPARE(order, (QStringList{QStringLiteral("stop"), QStringLiteral("sign-in screen")}));
        QCOMPARE(m_created, 1); // the same main screen before and after a sign-out
    }
};

QTEST_GUILESS_MAIN(AppDelegateTest)
#include "tst_appdelegate.moc"
