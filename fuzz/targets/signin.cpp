// The sign-in redirect: the check that a finished load is the redirect page, the parser of its
// fragment, the session taken from it, and the session's fields as the preferences keep them.
// Every input is the address of a finished load.
#include "FuzzSupport.h"

#include "platform/Config.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "session/UserLogic.h"
#include "ui/URLParser.h"
#include "ui/WebAuthViewController.h"

#include <QFile>
#include <QUrl>

#include <memory>

using namespace tunebox;

namespace {
QString g_home;

void checkSession(const WebAuthViewController::Session &s, const QString &address)
{
    for (const QString &value : {s.token, s.secret}) {
        fuzz::check(!value.isEmpty(), "a session with an empty credential", address);
        for (const QChar c : value) {
            fuzz::check(c != QChar::ReplacementCharacter && c.category() != QChar::Other_Control,
                        "a session credential with a character the network never issues", address);
        }
    }
}

// The session as stored reads back the same, now and from the files after a restart.
void storeSession(const WebAuthViewController::Session &s, const QString &address)
{
    const QString ini = g_home + QStringLiteral("/Tunebox.ini");
    const QString secrets = g_home + QStringLiteral("/secrets.json");
    QFile::remove(ini);
    QFile::remove(secrets);
    for (int launch = 0; launch < 2; ++launch) {
        auto store = std::make_unique<SecretStore>(SecretStore::Backend::File, secrets);
        auto prefs = std::make_unique<Preferences>(ini, *store);
        UserLogic user(*prefs);
        if (launch == 0) {
            user.createUserWithToken(s.token, s.secret, s.uid);
        }
        fuzz::check(prefs->stringForKey(QStringLiteral("access_token")) == s.token &&
                        prefs->stringForKey(QStringLiteral("secret")) == s.secret &&
                        user.uid() == s.uid && user.isAuth(),
                    launch == 0 ? "the stored session reads back otherwise"
                                : "the stored session reads back otherwise after a restart",
                    address);
        prefs.reset();
        store.reset();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_home = fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QUrl url(text);
    const QString marker = Config::current().redirectMarker();

    const QUrl page(marker);
    fuzz::check(WebAuthViewController::sameOrigin(url, page) ==
                    WebAuthViewController::sameOrigin(page, url),
                "sameOrigin is not symmetric", text);

    // The fragment parser takes any text, not only what a redirect gives it.
    const URLParser any(text);
    if (const auto s = WebAuthViewController::sessionFrom(any)) {
        checkSession(*s, text);
    }

    const std::optional<QString> fragment = WebAuthViewController::redirectFragment(url, marker);
    if (!fragment) {
        return 0;
    }
    fuzz::check(WebAuthViewController::sameOrigin(url, page) && url.path() == page.path(),
                "a fragment taken from a page that is not the redirect page", text);
    const URLParser parser(*fragment);
    if (const auto s = WebAuthViewController::sessionFrom(parser)) {
        checkSession(*s, text);
        storeSession(*s, text);
    }
    return 0;
}
