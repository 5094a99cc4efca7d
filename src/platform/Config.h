#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tunebox {

// Values the build fixes and that the environment or the command line may override, in that
// order of precedence: command line over environment over build default.
//   --oauth-base=URL      TUNEBOX_OAUTH_BASE
//   --api-base=URL        TUNEBOX_API_BASE
//   --client-id=ID        TUNEBOX_CLIENT_ID
//   --community-page=URL  TUNEBOX_COMMUNITY_PAGE
//   --usage-token=UUID    TUNEBOX_USAGE_TOKEN
//   --signin-hosts=LIST   TUNEBOX_SIGNIN_HOSTS
//   --demo                TUNEBOX_DEMO=1  (start the demo server and point the bases at it)
struct Config
{
    QString oauthBase;
    QString apiBase;
    QString clientId;
    QString communityPage;
    QString usageToken;
    // Other hosts of the network that the sign-in pages may pass through, comma-separated;
    // each "host" (https on its default port) or "scheme://host[:port]". Empty by default.
    QString signInHosts;
    bool demo = false;

    // One command-line option as --help lists it; valueName is empty for a switch.
    struct Option
    {
        QString flag; // with its leading dashes
        QString valueName;
        QString environment;
        QString description;
    };
    // Every option load() understands, in the order --help shows them.
    static QList<Option> options();

    static Config defaults();
    // Defaults, then the environment, then the arguments (argv[0] is skipped).
    static Config load(const QStringList &arguments);

    // The authorize page the sign-in screen opens.
    QString authorizeUrl() const;
    // The prefix of the page the OAuth flow redirects to; a page URL counts only when it
    // starts with it.
    QString redirectMarker() const;
    // The origins (scheme, host and port) the sign-in view may show in its main frame: the
    // OAuth base's and those of signInHosts.
    QList<QUrl> signInOrigins() const;

    // The process-wide configuration; set once at start-up (tests may replace it).
    static const Config &current();
    static void setCurrent(const Config &config);
};

} // namespace tunebox
