// The session's sign-out and the cookie deletion the application registers: without the web
// engine, over a real preferences file and the file secret store.

#include "platform/Dispatch.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "session/UserLogic.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace tunebox;

class SignOutHookTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    int m_files = 0;

    // The deletions the hook saw, and whether each ran on the main thread.
    struct Deletions
    {
        std::atomic<int> count{0};
        std::atomic<int> offMain{0};
    };

    struct Session
    {
        std::unique_ptr<SecretStore> secrets;
        std::unique_ptr<Preferences> prefs;
        std::unique_ptr<UserLogic> user;
    };

    Session newSession()
    {
        const QString name = QString::number(++m_files);
        Session s;
        s.secrets = std::make_unique<SecretStore>(SecretStore::Backend::File,
                                                  m_root.filePath(name + QStringLiteral(".keys")));
        s.prefs = std::make_unique<Preferences>(m_root.filePath(name + QStringLiteral(".ini")),
                                                *s.secrets);
        s.user = std::make_unique<UserLogic>(*s.prefs);
        return s;
    }

private slots:
    void initTestCase() { QVERIFY(m_root.isValid()); }

    void cleanup() { UserLogic::setCookieDeletion(nullptr); }

    void signOutDeletesCookiesThroughTheHook_data()
    {
        QTest::addColumn<bool>("hooked");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("fromWorker");
        QTest::addColumn<int>("deletions");
        // Only a stored session's sign-out deletes, always on the main thread; without a hook
        // (a process that never set up the web engine) nothing is deleted and the session
        // still ends.
        QTest::newRow("signed in, main thread") << true << true << false << 1;
        QTest::newRow("signed in, worker thread") << true << true << true << 1;
        QTest::newRow("signed out") << true << false << false << 0;
        QTest::newRow("no hook, main thread") << false << true << false << 0;
        QTest::newRow("no hook, worker thread") << false << true << true << 0;
    }

    void signOutDeletesCookiesThroughTheHook()
    {
        QFETCH(bool, hooked);
        QFETCH(bool, signedIn);
        QFETCH(bool, fromWorker);
        QFETCH(int, deletions);

        auto seen = std::make_shared<Deletions>();
        if (hooked) {
            UserLogic::setCookieDeletion([seen] {
                if (!isMainThread()) {
                    ++seen->offMain;
                }
                ++seen->count;
            });
        }
        Session s = newSession();
        if (signedIn) {
            s.user->createUserWithToken(QStringLiteral("tok"), QStringLiteral("sec"), 7);
        }
        if (fromWorker) {
            std::unique_ptr<QThread> worker(QThread::create([&s] { s.user->logout(); }));
            worker->start();
            QVERIFY(worker->wait(30000));
        } else {
            s.user->logout();
        }
        if (deletions > 0) {
            QTRY_COMPARE(seen->count.load(), deletions);
        }
        // Nothing more arrives later (a posted deletion would run by now).
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(seen->count.load(), deletions);
        QCOMPARE(seen->offMain.load(), 0);
        QVERIFY(!s.user->isAuth());
        QVERIFY(!s.prefs->contains(QStringLiteral("access_token")));
        QCOMPARE(s.user->uid(), signedIn ? 7 : 0);
    }
};

QTEST_GUILESS_MAIN(SignOutHookTest)
#include "tst_signout_hook.moc"
