// What the sign-in screen reads from the page it lands on: the redirect check and the fragment.

#include "ui/URLParser.h"
#include "ui/WebAuthViewController.h"

#include "platform/Config.h"

#include <QDesktopServices>
#include <QtTest>

using namespace tunebox;

using Pairs = QHash<QString, QString>;

// Records what would have gone to the desktop's browser.
class BrowserRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class SignInParsingTest : public QObject
{
    Q_OBJECT

private slots:
    void fragmentPairs_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<Pairs>("pairs");
        QTest::newRow("three pairs")
            << "access_token=abc&secret=def&user_id=42"
            << Pairs{{"access_token", "abc"}, {"secret", "def"}, {"user_id", "42"}};
        QTest::newRow("any order, same pairs")
            << "user_id=42&secret=def&access_token=abc"
            << Pairs{{"access_token", "abc"}, {"secret", "def"}, {"user_id", "42"}};
        QTest::newRow("escaped slash") << "secret=a%2Fb" << Pairs{{"secret", "a/b"}};
        QTest::newRow("escaped separators stay in the value")
            << "secret=a%26b%3Dc&x=1" << Pairs{{"secret", "a&b=c"}, {"x", "1"}};
        QTest::newRow("escaped key") << "access%5Ftoken=t" << Pairs{{"access_token", "t"}};
        QTest::newRow("a later key replaces an earlier one")
            << "secret=one&secret=two" << Pairs{{"secret", "two"}};
        QTest::newRow("pieces without = are skipped")
            << "a=1&&junk&b=2&" << Pairs{{"a", "1"}, {"b", "2"}};
        QTest::newRow("after a second = is dropped") << "a=1=2" << Pairs{{"a", "1"}};
        QTest::newRow("empty value") << "error=" << Pairs{{"error", ""}};
        QTest::newRow("UTF-8 escapes") << "name=%D0%9C%D0%B8%D1%80" << Pairs{{"name", "Мир"}};
        QTest::newRow("plus is not a space") << "a=b+c" << Pairs{{"a", "b+c"}};
        QTest::newRow("empty text") << "" << Pairs{};
        QTest::newRow("absent text") << QString() << Pairs{};
        QTest::newRow("only separators") << "&&&==&=" << Pairs{{"", ""}};
        QTest::newRow("invalid UTF-8 escapes")
            << "a=%FF%FE&b=%D0" << Pairs{{"a", "\uFFFD\uFFFD"}, {"b", "\uFFFD"}};
        QTest::newRow("escaped NUL") << "a=x%00y" << Pairs{{"a", QString::fromUtf8("x\0y", 3)}};
        QTest::newRow("escape cut at the end") << "a=%4" << Pairs{{"a", "%4"}};
        QTest::newRow("100000 equal signs")
            << "a" + QString(100000, QLatin1Char('=')) << Pairs{{"a", ""}};
        Pairs many;
        QString text;
        for (int i = 0; i < 100000; ++i) {
            many.insert(QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i));
            text += QStringLiteral("k%1=v%1&").arg(i);
        }
        QTest::newRow("100000 pairs") << text << many;
        QTest::newRow("a value of 4 MB") << "a=" + QString(4 << 20, QLatin1Char('x'))
                                         << Pairs{{"a", QString(4 << 20, QLatin1Char('x'))}};
    }

    void fragmentPairs()
    {
        QFETCH(QString, fragment);
        QFETCH(Pairs, pairs);
        const URLParser parser(fragment);
        QCOMPARE(parser.variables(), pairs);
        for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
            QCOMPARE(parser.valueForVariable(it.key()), it.value());
        }
        QVERIFY(parser.valueForVariable(QStringLiteral("missing")).isNull());
    }

    void redirectPage_data()
    {
        const QString marker = QStringLiteral("https://oauth.example:8443/blank.html#");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isRedirect");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("the redirect page")
            << marker << "https://oauth.example:8443/blank.html#access_token=a&secret=b" << true
            << "access_token=a&secret=b";
        QTest::newRow("escapes stay for the parser")
            << marker << "https://oauth.example:8443/blank.html#secret=a%2Fb%26c" << true
            << "secret=a%2Fb%26c";
        QTest::newRow("upper-case host")
            << marker << "https://OAUTH.example:8443/blank.html#a=1" << true << "a=1";
        QTest::newRow("no fragment")
            << marker << "https://oauth.example:8443/blank.html" << true << "";
        QTest::newRow("marker in the query")
            << marker
            << "https://oauth.example:8443/authorize?next=https://oauth.example:8443/"
               "blank.html#access_token=a&secret=b&user_id=1"
            << false << "";
        QTest::newRow("marker in the path")
            << marker << "https://evil.example/https://oauth.example:8443/blank.html#access_token=a"
            << false << "";
        QTest::newRow("other host")
            << marker << "https://oauth.example.evil:8443/blank.html#a=1" << false << "";
        QTest::newRow("other port")
            << marker << "https://oauth.example:8444/blank.html#a=1" << false << "";
        QTest::newRow("other scheme")
            << marker << "http://oauth.example:8443/blank.html#a=1" << false << "";
        QTest::newRow("other path")
            << marker << "https://oauth.example:8443/blank.htm#a=1" << false << "";
        QTest::newRow("user info")
            << marker << "https://oauth.example:8443@evil.example/blank.html#a=1" << false << "";
        QTest::newRow("default port spelled out")
            << "https://oauth.example/blank.html#"
            << "https://oauth.example:443/blank.html#a=1" << true << "a=1";
        QTest::newRow("user info on the right host")
            << "https://oauth.example/blank.html#"
            << "https://me@oauth.example/blank.html#a=1" << false << "";
        QTest::newRow("empty address") << marker << "" << false << "";
        QTest::newRow("not an address") << marker << ":::" << false << "";
        QTest::newRow("broken host")
            << marker << "https://[oauth.example:8443/blank.html#a=1" << false << "";
        QTest::newRow("port beyond 16 bits")
            << marker << "https://oauth.example:99999/blank.html#a=1" << false << "";
        QTest::newRow("broken marker") << "https://[::1/blank.html#"
                                       << "https://[::1/blank.html#a=1" << false << "";
        QTest::newRow("raw bytes beyond ASCII stay escaped")
            << marker << "https://oauth.example:8443/blank.html#a=%FF\u00e9" << true
            << "a=%FF%C3%A9";
        QTest::newRow("fragment of 4 MB")
            << marker
            << "https://oauth.example:8443/blank.html#a=" + QString(4 << 20, QLatin1Char('x'))
            << true << "a=" + QString(4 << 20, QLatin1Char('x'));
    }

    void redirectPage()
    {
        QFETCH(QString, marker);
        QFETCH(QString, url);
        QFETCH(bool, isRedirect);
        QFETCH(QString, fragment);
        const std::optional<QString> found =
            WebAuthViewController::redirectFragment(QUrl(url), marker);
        QCOMPARE(found.has_value(), isRedirect);
        if (isRedirect) {
            QCOMPARE(*found, fragment);
        }
    }

    void sessionNeedsAllThree_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<bool>("stored");
        QTest::newRow("complete") << "access_token=t&secret=s&user_id=42" << true;
        QTest::newRow("negative id") << "access_token=t&secret=s&user_id=-3" << true;
        QTest::newRow("no token") << "secret=s&user_id=42" << false;
        QTest::newRow("empty token") << "access_token=&secret=s&user_id=42" << false;
        QTest::newRow("no secret") << "access_token=t&user_id=42" << false;
        QTest::newRow("no user") << "access_token=t&secret=s" << false;
        QTest::newRow("user not a number") << "access_token=t&secret=s&user_id=4x2" << false;
        QTest::newRow("user beyond int") << "access_token=t&secret=s&user_id=99999999999" << false;
        QTest::newRow("user beyond 64 bits")
            << "access_token=t&secret=s&user_id=99999999999999999999999" << false;
        QTest::newRow("user 1e400") << "access_token=t&secret=s&user_id=1e400" << false;
        QTest::newRow("user with a fraction") << "access_token=t&secret=s&user_id=4.2" << false;
        QTest::newRow("user empty") << "access_token=t&secret=s&user_id=" << false;
        QTest::newRow("empty secret") << "access_token=t&secret=&user_id=42" << false;
        // Values that did not decode whole would be stored and sent garbled.
        QTest::newRow("token with invalid UTF-8")
            << "access_token=t%FF&secret=s&user_id=42" << false;
        QTest::newRow("secret with a cut UTF-8 sequence")
            << "access_token=t&secret=s%D0&user_id=42" << false;
        QTest::newRow("token with a NUL") << "access_token=t%00x&secret=s&user_id=42" << false;
        QTest::newRow("secret with a line break")
            << "access_token=t&secret=s%0Ax&user_id=42" << false;
    }

    // Where the sign-in view's main frame may go: the OAuth origin, a configured host of the
    // network, the redirect page; any other web address goes to the browser, other schemes
    // nowhere.
    void mainFrameNavigation_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("toBrowser");
        QTest::newRow("the OAuth origin")
            << ""
            << "https://oauth.example:8443/login?x=1" << true << false;
        QTest::newRow("the redirect page")
            << ""
            << "https://oauth.example:8443/blank.html#a=1" << true << false;
        QTest::newRow("host in other case") << ""
                                            << "https://OAUTH.example:8443/" << true << false;
        QTest::newRow("another port") << ""
                                      << "https://oauth.example:443/" << false << true;
        QTest::newRow("plain http") << ""
                                    << "http://oauth.example:8443/" << false << true;
        QTest::newRow("another host") << ""
                                      << "https://elsewhere.example/" << false << true;
        QTest::newRow("a subdomain") << ""
                                     << "https://x.oauth.example:8443/" << false << true;
        QTest::newRow("the OAuth host as user info")
            << ""
            << "https://oauth.example:8443@evil.example/" << false << true;
        QTest::newRow("a listed host") << "login.example, id.example"
                                       << "https://id.example/a" << true << false;
        QTest::newRow("a listed host, default port spelled out")
            << "login.example"
            << "https://login.example:443/" << true << false;
        QTest::newRow("a listed host over http") << "login.example"
                                                 << "http://login.example/" << false << true;
        QTest::newRow("a listed origin") << "http://127.0.0.1:9000"
                                         << "http://127.0.0.1:9000/p" << true << false;
        QTest::newRow("a listed origin, other port") << "http://127.0.0.1:9000"
                                                     << "http://127.0.0.1:9001/p" << false << true;
        QTest::newRow("a file") << ""
                                << "file:///etc/passwd" << false << false;
        QTest::newRow("data") << ""
                              << "data:text/html,hi" << false << false;
    }

    void mainFrameNavigation()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, url);
        QFETCH(bool, kept);
        QFETCH(bool, toBrowser);
        Config config = Config::defaults();
        config.oauthBase = QStringLiteral("https://oauth.example:8443");
        config.signInHosts = hosts;
        Config::setCurrent(config);
        BrowserRecorder browser;
        for (const char *scheme : {"http", "https", "file", "data"}) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "open");
        }
        WebAuthViewController controller;
        QCOMPARE(controller.acceptNavigation(QUrl(url)), kept);
        QCOMPARE(browser.opened, toBrowser ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
        for (const char *scheme : {"http", "https", "file", "data"}) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }

    void sessionNeedsAllThree()
    {
        QFETCH(QString, fragment);
        QFETCH(bool, stored);
        const std::optional<WebAuthViewController::Session> session =
            WebAuthViewController::sessionFrom(URLParser(fragment));
        QCOMPARE(session.has_value(), stored);
        if (stored) {
            QCOMPARE(session->token, QStringLiteral("t"));
            QCOMPARE(session->secret, QStringLiteral("s"));
        }
    }
};

QTEST_GUILESS_MAIN(SignInParsingTest)
#include "tst_signin_parsing.moc"
