/*
 * Checks the helpers that sign API requests: an MD5 hex digest, turning entities in server text
 * back into plain text, percent-escaping of query values, and how APIData builds the signed text
 * and the final URL. initTestCase stores a token and a secret through Preferences backed by a file
 * SecretStore in a temporary folder, and points Config at a fixed base, so every later case reads
 * the same credentials and base. The worked cases show that the signature is the MD5 of the
 * unescaped path and query with the secret appended, while the URL carries the same values
 * percent-escaped, followed by sig.
 */
#include "api/APIData.h"
#include "api/CryptoUtils.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"

#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>
#include <QUrlQuery>

using namespace tunebox;

class SigningTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // m_prefs holds a reference to this store, so it is declared first and is destroyed after
    // m_prefs; m_dir, declared before both, is removed last.
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<Preferences> m_prefs;

    // Both Config and the expected URLs use this base, so changing it changes both sides of each
    // comparison.
    static constexpr const char *kBase = "http://api.example.test";

private slots:
    void initTestCase()
    {
        // The File backend keeps the secrets in a file inside the temporary folder.
        m_secrets = std::make_unique<SecretStore>(SecretStore::Backend::File,
                                                  m_dir.filePath(QStringLiteral("s.json")));
        m_prefs =
            std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("p.ini")), *m_secrets);
        // TOKEN and SECRET are what every case expects as the appended access_token and as the
        // text added before hashing.
        m_prefs->setString(QStringLiteral("access_token"), QStringLiteral("TOKEN"));
        m_prefs->setString(QStringLiteral("secret"), QStringLiteral("SECRET"));
        Config c = Config::defaults();
        c.apiBase = QLatin1String(kBase);
        // setCurrent makes the base global, which is where buildRequest reads it from.
        Config::setCurrent(c);
    }

    // Expected digests are 32 lowercase hex characters. The cyrillic row computes its expectation
    // from the UTF-8 bytes, so md5 must hash UTF-8 and not the UTF-16 of QString.
    void md5Vectors_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << ""
                               << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << "a"
                           << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << "abc"
                             << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << "message digest"
                                        << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("alphabet") << "abcdefghijklmnopqrstuvwxyz"
                                  << "c3fcd3d76192e4007dfb496cca67e13b";
        // Eighty characters, longer than one 64-byte MD5 block, so the padding runs into a second
        // block.
        QTest::newRow("digits x8")
            << "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
            << "57edf4a22be3c955ac49da2e2107b67a";
        // UTF-8 bytes of "Привет"
        QTest::newRow("cyrillic") << QString::fromUtf8("Привет")
                                  << QString::fromLatin1(QCryptographicHash::hash(
                                                             QByteArray("\xd0\x9f\xd1\x80\xd0\xb8"
                                                                        "\xd0\xb2\xd0\xb5\xd1\x82"),
                                                             QCryptographicHash::Md5)
                                                             .toHex());
        // The digest stops at the first zero byte.
        QTest::newRow("stops at NUL")
            << QString::fromLatin1("ab\0cd", 5) << "187ef4436122d1cc2f40dc2b92f0eba0";
    }

    void md5Vectors()
    {
        QFETCH(QString, input);
        QFETCH(QString, digest);
        QCOMPARE(CryptoUtils::md5(input), digest);
    }

    // The rows show entities being resolved back into text. &amp; is resolved first, so
    // "a&amp;lt;b" becomes "a&lt;b" and then "a<b". &quot; is removed rather than turned into a
    // quote, an escaped br tag becomes a newline, and an unknown entity or a &#039 with no
    // semicolon stays as it is.
    void textToHtml_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("amp and quot") << "Rock &amp; Roll &quot;Live&quot;"
                                      << "Rock & Roll Live";
        QTest::newRow("amp first") << "a&amp;lt;b"
                                   << "a<b";
        QTest::newRow("br made of entities") << "x&lt;br&gt;y"
                                             << "x\ny";
        QTest::newRow("apostrophe") << "Don&#039;t"
                                    << "Don't";
        QTest::newRow("gt") << "a &gt; b"
                            << "a > b";
        QTest::newRow("plain cyrillic") << QString::fromUtf8("Кино") << QString::fromUtf8("Кино");
        QTest::newRow("unknown entity stays") << "&copy; &#039"
                                              << "&copy; &#039";
    }

    void textToHtml()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(CryptoUtils::textToHtml(input), expected);
    }

    // Only letters, digits and - . _ ~ are kept. Every other character, including / and ', becomes
    // %XX in uppercase hex over its UTF-8 bytes, so Ё gives %D0%81.
    void queryComponentEscaping_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unreserved") << "aZ09-._~"
                                    << "aZ09-._~";
        QTest::newRow("space") << "a b"
                               << "a%20b";
        QTest::newRow("reserved") << "&=+?#/"
                                  << "%26%3D%2B%3F%23%2F";
        QTest::newRow("percent") << "100%"
                                 << "100%25";
        QTest::newRow("cyrillic, uppercase hex") << QString::fromUtf8("Ёж") << "%D0%81%D0%B6";
        QTest::newRow("quotes and braces") << "\"{}'"
                                           << "%22%7B%7D%27";
    }

    void queryComponentEscaping()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(urlEncodeQueryComponent(input), expected);
    }

    // signedText keeps the parameters in the order given, unescaped ("a b"), renders the integer 0
    // as "0" and appends access_token last. buildRequest escapes the space to %20, but the
    // signature is still taken over the unescaped text, and sig follows the token.
    void workedExample()
    {
        APIData data(ApiMethod::AudioSearch, *m_prefs,
                     {{QStringLiteral("q"), QStringLiteral("a b")},
                      {QStringLiteral("count"), QStringLiteral("30")},
                      {QStringLiteral("offset"), 0},
                      {QStringLiteral("sort"), QStringLiteral("2")}});
        const QString signedText = QStringLiteral(
            "/method/audio.search?q=a b&count=30&offset=0&sort=2&access_token=TOKEN");
        QCOMPARE(data.signedText(), signedText);
        const QString sig = CryptoUtils::md5(signedText + QStringLiteral("SECRET"));
        QCOMPARE(data.buildSig(signedText), sig);
        QCOMPARE(data.buildRequest(),
                 QLatin1String(kBase) +
                     QStringLiteral("/method/audio.search?q=a%20b&count=30&offset=0&sort=2"
                                    "&access_token=TOKEN&sig=") +
                     sig);
    }

    // With no parameters the query holds only the token, so the text goes straight to
    // "?access_token=".
    void onlyTheToken()
    {
        APIData data(ApiMethod::FirstRequest, *m_prefs, {});
        QCOMPARE(data.signedText(),
                 QStringLiteral("/method/execute.firstRequest?access_token=TOKEN"));
        QCOMPARE(data.buildRequest(),
                 QLatin1String(kBase) +
                     QStringLiteral("/method/execute.firstRequest?access_token=TOKEN&sig=") +
                     CryptoUtils::md5(data.signedText() + QStringLiteral("SECRET")));
    }

    void reservedCharactersStayInsideTheirValue()
    {
        // The value contains &, =, +, ? and #, which would split the query or start a fragment if
        // they were not escaped.
        const QString typed = QStringLiteral("AC/DC & Friends + 1=1?#x");
        APIData data(ApiMethod::AudioSearch, *m_prefs,
                     {{QStringLiteral("q"), typed}, {QStringLiteral("count"), 30}});
        // The signature covers the text as typed ...
        QCOMPARE(data.signedText(), QStringLiteral("/method/audio.search?q=") + typed +
                                        QStringLiteral("&count=30&access_token=TOKEN"));
        // ... and the URL carries it as one value.
        const QUrl url(data.buildRequest());
        QVERIFY(url.isValid());
        QCOMPARE(url.fragment(), QString());
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), typed);
        // Four items are expected: q, count, access_token and sig.
        QCOMPARE(query.queryItems().size(), 4);
        QCOMPARE(query.queryItemValue(QStringLiteral("sig")),
                 CryptoUtils::md5(data.signedText() + QStringLiteral("SECRET")));
    }

    // The caller's access_token is dropped and the stored TOKEN is appended at the end, while uid
    // keeps its place. With a stored token, hasSession holds and a queue is set.
    void tokenIsReadWhenBuiltAndReplacesACallersOwn()
    {
        APIData data(ApiMethod::AudioGet, *m_prefs,
                     {{QStringLiteral("access_token"), QStringLiteral("forged")},
                      {QStringLiteral("uid"), 5}});
        QCOMPARE(data.signedText(), QStringLiteral("/method/audio.get?uid=5&access_token=TOKEN"));
        QVERIFY(data.hasSession());
        QVERIFY(data.queue());
    }
};

QTEST_GUILESS_MAIN(SigningTest)
#include "tst_signing.moc"
