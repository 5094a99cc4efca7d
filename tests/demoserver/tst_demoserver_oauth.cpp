// The OAuth host of the demo server, driven over HTTP as a browser would: login form, session
// cookie, grant page and the "/blank.html#..." redirect.
#include "DemoHttp.h"
#include "DemoServerFixture.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

// Each request sends this query, and tests build variants by replacing a substring in a copy
// (client_id, response_type, redirect_uri, scope). Each substring they replace must therefore stay
// in this text.
const QByteArray clientQuery =
    "client_id=3682744&scope=offline,audio,friends,nohttps,status,activity"
    "&redirect_uri=blank.html&display=mobile&response_type=token";

// The fragment of a redirect to "<base>/blank.html#...", as pairs.
QUrlQuery fragmentOf(const DemoReply &r, const QString &base)
{
    // The Location header is matched by prefix against the fixture's base URL. A redirect to any
    // other host or path gives an empty query, which callers detect with isEmpty or by a missing
    // item.
    const QString location = r.header("Location");
    const QString marker = base + QStringLiteral("/blank.html#");
    if (!location.startsWith(marker))
        return {};
    // Everything after "#" is parsed as '&'-joined pairs, so "...#access_token=a&expires_in=0"
    // gives two items.
    return QUrlQuery(location.mid(marker.size()));
}

// Keeps only the "name=value" part of Set-Cookie. With no ';', indexOf gives -1 and left(-1)
// returns the whole string. With no header the result is empty.
QString cookieOf(const DemoReply &r)
{
    const QString setCookie = r.header("Set-Cookie");
    return setCookie.left(setCookie.indexOf(u';'));
}

} // namespace

class TestDemoOAuth : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServerFixture> demo;

    // Each request opens a new DemoHttp on the fixture's port. A Cookie header goes out only when
    // a cookie is given, so the default call is a browser without a session.
    DemoReply get(const QByteArray &target, const QString &cookie = {})
    {
        httplib::Headers h;
        if (!cookie.isEmpty())
            h.emplace("Cookie", cookie.toStdString());
        return DemoHttp(demo->port()).get(target, h);
    }
    // Sends the form with the same cookie rule as get.
    DemoReply post(const QByteArray &target, const QByteArray &form, const QString &cookie = {})
    {
        httplib::Headers h;
        if (!cookie.isEmpty())
            h.emplace("Cookie", cookie.toStdString());
        return DemoHttp(demo->port()).post(target, form, h);
    }
    // Logs in with the demo account and returns the session cookie.
    QString login()
    {
        // The credentials come from the running server's options, so the test follows whatever
        // account the fixture configures.
        const demo::DemoOptions &o = demo->server().options();
        const DemoReply r =
            post("/login", clientQuery + "&email=" + QUrl::toPercentEncoding(o.login) +
                               "&pass=" + QUrl::toPercentEncoding(o.password));
        // Only a 302 counts as a login. A 200 means the form came back, and the empty string makes
        // callers' isEmpty checks fail.
        return r.status == 302 ? cookieOf(r) : QString();
    }

private slots:
    void initTestCase()
    {
        // initTestCase runs once, so one server serves every test function, and sessions and
        // cookies from earlier functions stay on it.
        demo = std::make_unique<DemoServerFixture>();
        QVERIFY(demo->isRunning());
    }

    void loginFormShowsTheDemoAccount()
    {
        const DemoReply r = get("/authorize?" + clientQuery);
        QCOMPARE(r.status, 200);
        QVERIFY(r.header("Content-Type").startsWith(QLatin1String("text/html")));
        QVERIFY(r.body.contains("type=\"password\""));
        QVERIFY(r.body.contains(demo->server().options().login.toUtf8()));
        QVERIFY(r.body.contains(demo->server().options().password.toUtf8()));
        // Showing the form must not start a session: no cookie is set before a login.
        QVERIFY(r.header("Set-Cookie").isEmpty());
    }

    void wrongPasswordShowsTheFormAgain()
    {
        const DemoReply r = post("/login", clientQuery + "&email=demo%40tunebox.local&pass=nope");
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.contains("type=\"password\""));
        QVERIFY(r.body.contains("id=\"error\""));
        QVERIFY(r.header("Set-Cookie").isEmpty());
    }

    void allowRedirectsWithAFreshSession()
    {
        const QString cookie = login();
        QVERIFY(!cookie.isEmpty());

        const DemoReply grantPage = get("/authorize?" + clientQuery, cookie);
        QCOMPARE(grantPage.status, 200);
        // The same URL as the form test, but with the cookie it gives the grant page instead of
        // the password form.
        QVERIFY(!grantPage.body.contains("type=\"password\""));
        QVERIFY(grantPage.body.contains("value=\"allow\""));

        QList<demo::DemoSession> sessions;
        // Two grants with one cookie; the comparisons after the loop require each to issue its own
        // token and secret.
        for (int i = 0; i < 2; ++i) {
            const DemoReply r = post("/grant", clientQuery + "&action=allow", cookie);
            QCOMPARE(r.status, 302);
            const QUrlQuery fragment = fragmentOf(r, demo->baseUrl());
            QVERIFY2(!fragment.isEmpty(), qPrintable(r.header("Location")));
            QVERIFY(!fragment.hasQueryItem(QStringLiteral("error")));
            QCOMPARE(fragment.queryItemValue(QStringLiteral("expires_in")), QStringLiteral("0"));
            QCOMPARE(fragment.queryItemValue(QStringLiteral("user_id")).toInt(),
                     demo->server().options().userId);
            sessions.append({fragment.queryItemValue(QStringLiteral("access_token")),
                             fragment.queryItemValue(QStringLiteral("secret")),
                             fragment.queryItemValue(QStringLiteral("user_id")).toInt()});
        }
        QVERIFY(sessions[0].access_token != sessions[1].access_token);
        QVERIFY(sessions[0].secret != sessions[1].secret);

        // The granted session signs API calls.
        for (const demo::DemoSession &s : sessions) {
            // Each session signs a call through signedTarget. An error code of 0 means the server
            // accepted that token and secret pair.
            const DemoReply call =
                DemoHttp(demo->port())
                    .get(DemoServerFixture::signedTarget(QStringLiteral("execute.firstRequest"),
                                                         {{"uid", QString::number(s.user_id)}}, s));
            QCOMPARE(call.errorCode(), 0);
            QVERIFY(call.response().isObject());
        }

        // The page the redirects point to is itself served.
        const DemoReply blank = get("/blank.html");
        QCOMPARE(blank.status, 200);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QString>("error");
        // Copies of the query with client_id or response_type swapped. Each row pairs the posted
        // form with the error expected in the fragment.
        const QByteArray otherClient = QByteArray(clientQuery).replace("3682744", "1234");
        const QByteArray code = QByteArray(clientQuery).replace("=token", "=code");
        QTest::newRow("deny") << clientQuery + "&action=deny"
                              << "access_denied";
        QTest::newRow("other client_id") << otherClient + "&action=allow"
                                         << "invalid_client";
        QTest::newRow("response_type code") << code + "&action=allow"
                                            << "unsupported_response_type";
    }

    // Refusals redirect to the blank page with "error" and "error_description".
    void refusals()
    {
        QFETCH(QByteArray, form);
        QFETCH(QString, error);
        const QString cookie = login();
        QVERIFY(!cookie.isEmpty());
        // Even with a valid cookie, each refusal is still a 302 to the blank page, with no
        // access_token.
        const DemoReply r = post("/grant", form, cookie);
        QCOMPARE(r.status, 302);
        const QUrlQuery fragment = fragmentOf(r, demo->baseUrl());
        QCOMPARE(fragment.queryItemValue(QStringLiteral("error")), error);
        QVERIFY(!fragment.queryItemValue(QStringLiteral("error_description")).isEmpty());
        QVERIFY(!fragment.hasQueryItem(QStringLiteral("access_token")));
    }

    void otherClientIsRefusedBeforeLogin()
    {
        // An unknown client_id is refused at /authorize, before any form, through a redirect
        // carrying invalid_client.
        const DemoReply r = get("/authorize?" + QByteArray(clientQuery).replace("3682744", "99"));
        QCOMPARE(r.status, 302);
        QCOMPARE(fragmentOf(r, demo->baseUrl()).queryItemValue(QStringLiteral("error")),
                 QStringLiteral("invalid_client"));
    }

    void redirectElsewhereIsRefused()
    {
        // A redirect_uri on another host gets a 400 with no Location, so the server redirects
        // nowhere.
        const QByteArray evil =
            QByteArray(clientQuery).replace("blank.html", "http%3A%2F%2Fevil.example%2Fsteal");
        const DemoReply r = get("/authorize?" + evil);
        QCOMPARE(r.status, 400);
        QVERIFY(r.header("Location").isEmpty());
    }

    void cookieDecidesBetweenLoginAndGrant_data()
    {
        QTest::addColumn<bool>("validCookie");
        QTest::newRow("session cookie: grant page") << true;
        QTest::newRow("cleared or foreign cookie: login form") << false;
    }

    void cookieDecidesBetweenLoginAndGrant()
    {
        QFETCH(bool, validCookie);
        // The false row sends a cookie the server never issued. It must count as no session: the
        // login form is shown, and /grant still answers 302 but without an access_token.
        const QString cookie = validCookie ? login() : QStringLiteral("remixsid=0123abcd");
        const DemoReply page = get("/authorize?" + clientQuery, cookie);
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body.contains("type=\"password\""), !validCookie);
        const DemoReply grant = post("/grant", clientQuery + "&action=allow", cookie);
        QCOMPARE(grant.status, 302);
        QCOMPARE(fragmentOf(grant, demo->baseUrl()).hasQueryItem(QStringLiteral("access_token")),
                 validCookie);
    }

    void pagesEscapeWhatTheyEcho()
    {
        // Percent-encoded so the markup reaches the server intact as a form or query value.
        const QByteArray script = QUrl::toPercentEncoding("<script>alert(1)</script>");
        const QByteArray breakout = QUrl::toPercentEncoding("\"><img src=x onerror=alert(1)>");

        // The rejected login page receives the quote-breaking email, and the grant page receives
        // the scope with a script tag.
        const DemoReply loginPage = post("/login", clientQuery + "&email=" + breakout + "&pass=x");
        const QString cookie = login();
        const DemoReply grant =
            get("/authorize?" + QByteArray(clientQuery).replace("scope=", "scope=" + script + ","),
                cookie);
        const DemoReply badRedirect =
            get("/authorize?" + QByteArray(clientQuery).replace("blank.html", script));
        // Each body must be non-empty, so an empty error page cannot pass the checks for raw tags.
        for (const DemoReply *r : {&loginPage, &grant, &badRedirect}) {
            QVERIFY(!r->body.isEmpty());
            QVERIFY(!r->body.contains("<script>"));
            QVERIFY(!r->body.contains("<img"));
        }
        // The echoed text must be present but entity-encoded, e.g. `">` as `&quot;&gt;`.
        QVERIFY(loginPage.body.contains("&quot;&gt;&lt;img"));
        QVERIFY(grant.body.contains("&lt;script&gt;"));
    }
};

QTEST_GUILESS_MAIN(TestDemoOAuth)
#include "tst_demoserver_oauth.moc"
