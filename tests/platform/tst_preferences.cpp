/*
 * Tests Preferences on top of a file-backed SecretStore, each test in a fresh temporary folder.
 * reopen throws both objects away and builds them again on the same two paths, so anything read
 * after it must have come back from disk. The tests cover defaults for keys never written, values
 * surviving a reopen, deletion by a null string or by removal, the token and secret staying out of
 * the ini file, stray copies of a cut save being removed on open, and eight threads using one
 * instance at once.
 */
#include "platform/Preferences.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace tunebox;

class PreferencesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<Preferences> m_prefs;

    QString iniPath() const { return m_dir->filePath(QStringLiteral("Tunebox.ini")); }
    QString secretsPath() const { return m_dir->filePath(QStringLiteral("secrets.json")); }

    // The preferences go first, so they are never alive beside a destroyed store. The new store
    // and preferences then read only what the two files hold.
    void reopen()
    {
        m_prefs.reset();
        m_secrets = std::make_unique<SecretStore>(SecretStore::Backend::File, secretsPath());
        m_prefs = std::make_unique<Preferences>(iniPath(), *m_secrets);
    }

private slots:
    void init()
    {
        // A new folder for each test, so files left by one test never reach the next.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        reopen();
    }

    void neverWrittenKeysReadAsDefaults()
    {
        QCOMPARE(m_prefs->boolForKey(QStringLiteral("auth")), false);
        QCOMPARE(m_prefs->integerForKey(QStringLiteral("maxalbumid")), 0);
        QVERIFY(m_prefs->stringForKey(QStringLiteral("firstName")).isNull());
        QVERIFY(!m_prefs->objectForKey(QStringLiteral("photo")).isValid());
        QVERIFY(m_prefs->stringForKey(QStringLiteral("access_token")).isNull());
    }

    void valuesSurviveAReopen()
    {
        m_prefs->setBool(QStringLiteral("auth"), true);
        m_prefs->setBool(QStringLiteral("wifi"), false);
        // The lowest 32-bit int, written as -2147483647 - 1 because the literal 2147483648 does
        // not fit an int and would make the expression a wider type.
        m_prefs->setInteger(QStringLiteral("uid"), -2147483647 - 1);
        m_prefs->setInteger(QStringLiteral("maxalbumid"), 7);
        m_prefs->setString(QStringLiteral("firstName"), QStringLiteral("Дмитрий"));
        m_prefs->setString(QStringLiteral("lastName"), QStringLiteral(""));
        m_prefs->setString(QStringLiteral("access_token"), QStringLiteral("tok"));
        QVERIFY(m_prefs->synchronize());
        reopen();
        QCOMPARE(m_prefs->boolForKey(QStringLiteral("auth")), true);
        QCOMPARE(m_prefs->boolForKey(QStringLiteral("wifi")), false);
        // A stored false is still a key, unlike a key that was never written.
        QVERIFY(m_prefs->contains(QStringLiteral("wifi")));
        QCOMPARE(m_prefs->integerForKey(QStringLiteral("uid")), -2147483647 - 1);
        QCOMPARE(m_prefs->integerForKey(QStringLiteral("maxalbumid")), 7);
        QCOMPARE(m_prefs->stringForKey(QStringLiteral("firstName")), QStringLiteral("Дмитрий"));
        // An empty string is a value, not an absence.
        QVERIFY(m_prefs->contains(QStringLiteral("lastName")));
        QCOMPARE(m_prefs->stringForKey(QStringLiteral("access_token")), QStringLiteral("tok"));
    }

    void absentStringAndRemoveDeleteTheKey()
    {
        m_prefs->setString(QStringLiteral("firstName"), QStringLiteral("Ann"));
        m_prefs->setBool(QStringLiteral("autosave"), true);
        m_prefs->setString(QStringLiteral("secret"), QStringLiteral("s3"));
        // A null string deletes the key, just as removeObjectForKey does below. After the reopen
        // neither key is there at all.
        m_prefs->setString(QStringLiteral("firstName"), QString());
        m_prefs->removeObjectForKey(QStringLiteral("autosave"));
        // The same null-string rule holds for a key that lives in the secrets file.
        m_prefs->setString(QStringLiteral("secret"), QString());
        QVERIFY(m_prefs->synchronize());
        reopen();
        QVERIFY(!m_prefs->contains(QStringLiteral("firstName")));
        QVERIFY(!m_prefs->contains(QStringLiteral("autosave")));
        QCOMPARE(m_prefs->boolForKey(QStringLiteral("autosave")), false);
        QVERIFY(m_prefs->stringForKey(QStringLiteral("secret")).isNull());
    }

    void secretsNeverReachThePreferencesFile()
    {
        const QString token = QStringLiteral("token-5f2a9c");
        const QString secret = QStringLiteral("secret-77e1b0");
        m_prefs->setString(QStringLiteral("access_token"), token);
        m_prefs->setString(QStringLiteral("secret"), secret);
        m_prefs->setBool(QStringLiteral("auth"), true);
        QVERIFY(m_prefs->synchronize());

        QFile ini(iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY(text.contains("auth"));
        QVERIFY(!text.contains(token.toUtf8()));
        QVERIFY(!text.contains(secret.toUtf8()));
        // Not even the key name may appear in the ini file.
        QVERIFY(!text.contains("access_token"));

        QFile store(secretsPath());
        QVERIFY(store.open(QIODevice::ReadOnly));
        QVERIFY(store.readAll().contains(secret.toUtf8()));
        // Once the owner's read and write bits are masked away nothing may be left, so any group
        // or other bit fails the comparison.
        QCOMPARE(store.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
    }

    void copiesOfACutWriteAreRemovedOnOpen()
    {
        // A process killed while the preferences were saved leaves the saved copy beside them.
        m_prefs->setInteger(QStringLiteral("maxalbumid"), 3);
        QVERIFY(m_prefs->synchronize());
        const auto make = [this](const QString &name) {
            QFile file(m_dir->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nmaxalbumid=4\n");
        };
        // Copies a cut save would leave: the ini name plus a six-character suffix. The kept names
        // differ in suffix, base name or length (vnmRMk2 has seven characters), so only exact
        // matches of that form are removed.
        const QStringList cut{QStringLiteral("Tunebox.ini.vnmRMk"),
                              QStringLiteral("Tunebox.ini.A1b2C3")};
        const QStringList kept{
            QStringLiteral("Tunebox.ini.bak"), QStringLiteral("Tunebox.ini.lock"),
            QStringLiteral("Other.ini.vnmRMk"), QStringLiteral("Tunebox.ini.vnmRMk2")};
        for (const QString &name : cut + kept) {
            make(name);
        }
        reopen();
        for (const QString &name : cut) {
            QVERIFY2(!QFile::exists(m_dir->filePath(name)), qPrintable(name));
        }
        for (const QString &name : kept) {
            QVERIFY2(QFile::exists(m_dir->filePath(name)), qPrintable(name));
        }
        // Still 3, not the 4 the stray copies hold: none of them was read in place of the real
        // file.
        QCOMPARE(m_prefs->integerForKey(QStringLiteral("maxalbumid")), 3);
    }

    void manyThreadsAtOnce()
    {
        // Writers of their own keys and readers of shared ones, all at the same time; every
        // write must be there at the end and no read may see a torn value.
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        std::atomic<int> badReads{0};
        m_prefs->setString(QStringLiteral("shared"), QStringLiteral("aaaa"));
        for (int t = 0; t < 8; ++t) {
            // Each thread writes 300 keys of its own, k<t>_<i>, and flips the shared key between
            // two four-letter values on every step.
            pool.start([this, t, &badReads] {
                for (int i = 0; i < 300; ++i) {
                    m_prefs->setInteger(QStringLiteral("k%1_%2").arg(t).arg(i), i);
                    m_prefs->setString(QStringLiteral("shared"),
                                       i % 2 ? QStringLiteral("aaaa") : QStringLiteral("bbbb"));
                    const QString seen = m_prefs->stringForKey(QStringLiteral("shared"));
                    if (seen != QStringLiteral("aaaa") && seen != QStringLiteral("bbbb")) {
                        ++badReads;
                    }
                    // Only thread 0 writes the token, at i = 0, 50, …, 250, and saves mid-run, so
                    // saving competes with the other threads' writes.
                    if (t == 0 && i % 50 == 0) {
                        m_prefs->setString(QStringLiteral("access_token"),
                                           QStringLiteral("t%1").arg(i));
                        m_prefs->synchronize();
                    }
                }
            });
        }
        pool.waitForDone();
        // Any read that was neither whole value counts as torn.
        QCOMPARE(badReads.load(), 0);
        QVERIFY(m_prefs->synchronize());
        reopen();
        for (int t = 0; t < 8; ++t) {
            // Samples i = 0, 37, …, 296: nine keys for each thread.
            for (int i = 0; i < 300; i += 37) {
                QCOMPARE(m_prefs->integerForKey(QStringLiteral("k%1_%2").arg(t).arg(i)), i);
            }
        }
        // t250 is the last token thread 0 writes, since 250 is the largest multiple of 50 below
        // 300.
        QCOMPARE(m_prefs->stringForKey(QStringLiteral("access_token")), QStringLiteral("t250"));
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
