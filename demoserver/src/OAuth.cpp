// The OAuth host: login form, grant page, session cookie and the "/blank.html#..." redirect.
#include "Private.h"

#include "Log.h"

#include <QUrl>

#include <httplib.h>

namespace demo {

using namespace detail;

namespace {

// Name of the session cookie that handleLogin sets and hasWebSession looks for.
const char cookieName[] = "remixsid";

// The query of an authorize request, carried through the login and grant forms.
struct OAuthRequest
{
    QString clientId, scope, redirectUri, display, responseType, state;

    // value() gives a null string for an absent key; that null marks the fields query() and
    // hiddenInputs() leave out.
    static OAuthRequest from(const Query &q)
    {
        return {q.value("client_id"), q.value("scope"),         q.value("redirect_uri"),
                q.value("display"),   q.value("response_type"), q.value("state")};
    }

    // The six fields in one fixed order, so query() and hiddenInputs() emit them alike.
    QList<QPair<const char *, QString>> fields() const
    {
        return {{"client_id", clientId},         {"scope", scope},
                {"redirect_uri", redirectUri},   {"display", display},
                {"response_type", responseType}, {"state", state}};
    }

    QByteArray query() const
    {
        QByteArray q;
        for (const auto &[key, value] : fields()) {
            if (value.isNull())
                continue;
            if (!q.isEmpty())
                q += '&';
            // Keys are literal names; only the values are percent-encoded.
            q += QByteArray(key) + '=' + encodeComponent(value);
        }
        return q;
    }

    // Carries the request through the login and grant forms as hidden fields, so the posted form
    // rebuilds the same OAuthRequest through from().
    QString hiddenInputs() const
    {
        QString html;
        for (const auto &[key, value] : fields()) {
            if (!value.isNull())
                html += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n")
                            .arg(QLatin1String(key), htmlEscape(value));
        }
        return html;
    }
};

// Accepts the bare string blank.html, or an absolute http or https URL whose path is exactly
// /blank.html; host, port and query are not looked at. The URI is only checked: redirects are
// built from baseUrl(), not from it.
bool acceptableRedirect(const QString &uri)
{
    if (uri == QLatin1String("blank.html"))
        return true;
    const QUrl url(uri, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           url.path() == QLatin1String("/blank.html");
}

// Only the title is escaped here; body goes in as given, so callers escape what they put in it.
// The two-argument arg() fills both placeholders in one pass, so text like %2 inside the title is
// not replaced by body.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               // No icon: a browser would otherwise ask for /favicon.ico on every page.
               "<link rel=\"icon\" href=\"data:,\">"
               "<title>%1</title><style>body{font-family:sans-serif;margin:16px;color:#222}"
               "input,button{display:block;width:100%;box-sizing:border-box;margin:8px 0;"
               "padding:10px;font-size:16px}button{background:#3682ad;color:#fff;border:0}"
               "button.deny{background:#999}.error{color:#e74c3c}.hint{color:#666}</style>"
               "</head><body><h2>%1</h2>\n%2</body></html>\n")
        .arg(htmlEscape(title), body);
}

// Every page goes out with no-store, so forms and error pages are not cached.
void sendPage(httplib::Response &res, int status, const QString &html)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(html.toStdString(), "text/html; charset=utf-8");
}

} // namespace

bool DemoServer::Private::hasWebSession(const Request &req) const
{
    // Looks at every Cookie header and each ';'-separated cookie in it; one cookie named
    // cookieName whose value is in webSessions is enough, and unknown values are passed over so a
    // later cookie of the same name can still match.
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        const QString header = QString::fromStdString(req.get_header_value("Cookie", i));
        for (const QString &piece : header.split(u';')) {
            const QString cookie = piece.trimmed();
            const QString prefix = QLatin1String(cookieName) + u'=';
            if (cookie.startsWith(prefix)) {
                // The lock is held only for the lookup of each candidate.
                std::lock_guard lock(mutex);
                if (webSessions.contains(cookie.mid(prefix.size())))
                    return true;
            }
        }
    }
    return false;
}

namespace {

// Redirects to the "/blank.html#..." page with the given fragment pairs.
void redirectWithFragment(httplib::Response &res, const QString &base,
                          const QList<QPair<QString, QString>> &pairs)
{
    QByteArray fragment;
    for (const auto &[key, value] : pairs) {
        if (!fragment.isEmpty())
            fragment += '&';
        // Builds pairs like error=access_denied&state=xyz; only values are percent-encoded, and
        // the target is always baseUrl() plus /blank.html#, whatever redirect_uri the request
        // named.
        fragment += key.toUtf8() + '=' + encodeComponent(value);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_redirect((base + QStringLiteral("/blank.html#")).toStdString() + fragment.toStdString(),
                     302);
}

// email refills the field after a failed attempt; error, when not empty, is shown above the form.
// Every user value is escaped, and the multi-argument arg() keeps a %N inside them from being
// expanded.
QString loginPage(const DemoOptions &o, const OAuthRequest &r, const QString &email,
                  const QString &error)
{
    QString body;
    if (!error.isEmpty())
        body += QStringLiteral("<p class=\"error\" id=\"error\">%1</p>\n").arg(htmlEscape(error));
    body +=
        QStringLiteral("<form method=\"post\" action=\"/login\" id=\"login_form\">\n"
                       "%1<input type=\"text\" name=\"email\" id=\"email\" value=\"%2\" "
                       "placeholder=\"Phone or email\" autocomplete=\"username\">\n"
                       "<input type=\"password\" name=\"pass\" id=\"pass\" "
                       "placeholder=\"Password\" autocomplete=\"current-password\">\n"
                       "<button type=\"submit\" id=\"login\">Log in</button>\n</form>\n"
                       "<p class=\"hint\" id=\"demo_account\">Demo account: "
                       "<b>%3</b>, password <b>%4</b></p>\n")
            .arg(r.hiddenInputs(), htmlEscape(email), htmlEscape(o.login), htmlEscape(o.password));
    return page(QStringLiteral("Tunebox demo: log in"), body);
}

QString grantPage(const OAuthRequest &r)
{
    QString scopes;
    // Scopes are comma-separated; empty pieces are skipped and the rest trimmed, so
    // "audio,,offline " lists two items.
    for (const QString &s : r.scope.split(u',', Qt::SkipEmptyParts))
        scopes += QStringLiteral("<li>%1</li>").arg(htmlEscape(s.trimmed()));
    // Both buttons post the field action with the value allow or deny, which handleGrant reads.
    const QString body =
        QStringLiteral("<p>Application <b id=\"client_id\">%1</b> asks for access to:</p>\n"
                       "<ul id=\"scopes\">%2</ul>\n"
                       "<form method=\"post\" action=\"/grant\" id=\"grant_form\">\n%3"
                       "<button type=\"submit\" name=\"action\" value=\"allow\" id=\"allow\">"
                       "Allow</button>\n"
                       "<button type=\"submit\" name=\"action\" value=\"deny\" id=\"deny\" "
                       "class=\"deny\">Deny</button>\n</form>\n")
            .arg(htmlEscape(r.clientId), scopes, r.hiddenInputs());
    return page(QStringLiteral("Tunebox demo: allow access"), body);
}

} // namespace

// Checks what every OAuth step checks; answers the request and returns false when it fails.
static bool checkOAuth(const DemoServer::Private &d, const OAuthRequest &r, httplib::Response &res)
{
    // A bad redirect_uri is answered with a 400 page rather than a redirect, and it is checked
    // before client_id and response_type.
    if (!acceptableRedirect(r.redirectUri)) {
        qCInfo(lcDemo, "authorize: redirect_uri is missing or not a blank.html page");
        sendPage(res, 400,
                 page(QStringLiteral("Error"),
                      QStringLiteral("<p class=\"error\" id=\"error\">redirect_uri is missing or "
                                     "incorrect: %1</p>\n")
                          .arg(htmlEscape(r.redirectUri))));
        return false;
    }
    // Only the first failing check sets error; it goes back in the fragment of a 302 to
    // /blank.html.
    QList<QPair<QString, QString>> error;
    if (r.clientId != d.options.clientId) {
        qCInfo(lcDemo, "authorize: unknown client_id");
        error = {{QStringLiteral("error"), QStringLiteral("invalid_client")},
                 {QStringLiteral("error_description"), QStringLiteral("client_id is incorrect")}};
    } else if (r.responseType != QLatin1String("token")) {
        qCInfo(lcDemo, "authorize: response_type is not token");
        error = {
            {QStringLiteral("error"), QStringLiteral("unsupported_response_type")},
            {QStringLiteral("error_description"), QStringLiteral("response_type must be token")}};
    }
    if (error.isEmpty())
        return true;
    // state is echoed whenever the request carried one, on errors too.
    if (!r.state.isNull())
        error.append({QStringLiteral("state"), r.state});
    redirectWithFragment(res, d.baseUrl(), error);
    return false;
}

void DemoServer::Private::handleAuthorize(const Request &req, Response &res, RequestRecord &)
{
    // The query is parsed from the still percent-encoded target; a malformed escape gets a 400
    // page.
    const Query q = parseQuery(rawQuery(req));
    if (!q.ok()) {
        qCInfo(lcDemo, "authorize: %s", qPrintable(q.problem));
        return sendPage(res, 400,
                        page(QStringLiteral("Error"),
                             QStringLiteral("<p class=\"error\">Malformed request</p>")));
    }
    const OAuthRequest r = OAuthRequest::from(q);
    if (!checkOAuth(*this, r, res))
        return;
    // A known session cookie skips the login form and goes straight to the grant page; otherwise
    // the login form starts empty.
    sendPage(res, 200, hasWebSession(req) ? grantPage(r) : loginPage(options, r, {}, {}));
}

void DemoServer::Private::handleLogin(const Request &req, Response &res, RequestRecord &)
{
    // Form bodies are parsed with '+' read as a space.
    const Query form = parseQuery(QByteArray::fromStdString(req.body), true);
    const OAuthRequest r = OAuthRequest::from(form);
    if (!checkOAuth(*this, r, res))
        return;
    const QString email = form.value("email");
    // A wrong login or password shows the form again with status 200 and the typed email kept.
    if (email != options.login || form.value("pass") != options.password) {
        qCInfo(lcDemo, "login: wrong login or password");
        return sendPage(
            res, 200,
            loginPage(options, r, email, QStringLiteral("The login or the password is wrong.")));
    }
    // A new session id from randomHex(16) is stored under the lock and saved only after the lock
    // is released.
    const QString sid = randomHex(16);
    {
        std::lock_guard lock(mutex);
        webSessions.insert(sid);
    }
    saveState();
    // HttpOnly keeps the cookie from page scripts; Path=/ sends it to every route.
    res.set_header("Set-Cookie", QStringLiteral("%1=%2; Path=/; HttpOnly; SameSite=Lax")
                                     .arg(QLatin1String(cookieName), sid)
                                     .toStdString());
    res.set_header("Cache-Control", "no-store");
    // Sends the browser back to /authorize with the same query; when that request carries the new
    // cookie, handleAuthorize answers with the grant page.
    res.set_redirect(
        (baseUrl() + QStringLiteral("/authorize?")).toStdString() + r.query().toStdString(), 302);
}

void DemoServer::Private::handleGrant(const Request &req, Response &res, RequestRecord &)
{
    const Query form = parseQuery(QByteArray::fromStdString(req.body), true);
    const OAuthRequest r = OAuthRequest::from(form);
    if (!checkOAuth(*this, r, res))
        return;
    // Without a session the form is not acted on; /authorize with the same query shows the login
    // form again.
    if (!hasWebSession(req)) {
        qCInfo(lcDemo, "grant: no login session; back to the login form");
        res.set_redirect((baseUrl() + QStringLiteral("/authorize?")).toStdString() +
                             r.query().toStdString(),
                         302);
        return;
    }
    const QString action = form.value("action");
    QList<QPair<QString, QString>> fragment;
    if (action == QLatin1String("allow")) {
        // Allow creates a session through grant() and hands its token, user id and secret back in
        // the fragment.
        const DemoSession s = grant();
        fragment = {{QStringLiteral("access_token"), s.access_token},
                    {QStringLiteral("expires_in"), QStringLiteral("0")},
                    {QStringLiteral("user_id"), QString::number(s.user_id)},
                    {QStringLiteral("secret"), s.secret}};
    } else if (action == QLatin1String("deny")) {
        fragment = {
            {QStringLiteral("error"), QStringLiteral("access_denied")},
            {QStringLiteral("error_description"), QStringLiteral("User denied your request")}};
    } else {
        // Any other action, including none, gets a 400 page and no redirect.
        qCInfo(lcDemo, "grant: action is neither allow nor deny");
        return sendPage(
            res, 400,
            page(QStringLiteral("Error"), QStringLiteral("<p class=\"error\">Choose Allow or "
                                                         "Deny.</p>")));
    }
    if (!r.state.isNull())
        fragment.append({QStringLiteral("state"), r.state});
    redirectWithFragment(res, baseUrl(), fragment);
}

void DemoServer::Private::handleBlank(const Request &, Response &res, RequestRecord &)
{
    // A static page; the fragment after # stays in the browser, since browsers do not send it to
    // the server.
    sendPage(res, 200,
             page(QStringLiteral("Tunebox demo"),
                  QStringLiteral("<p>Please do not copy the data from the address bar.</p>")));
}

} // namespace demo
