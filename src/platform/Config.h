#pragma once

#include <QString>
#include <QStringList>

namespace tunebox {

// Values the build fixes and that the environment or the command line may override, in that
// order of precedence: command line over environment over build default.
//   --oauth-base=URL      TUNEBOX_OAUTH_BASE
//   --api-base=URL        TUNEBOX_API_BASE
//   --client-id=ID        TUNEBOX_CLIENT_ID
//   --community-page=URL  TUNEBOX_COMMUNITY_PAGE
//   --usage-token=UUID    TUNEBOX_USAGE_TOKEN
//   --demo                TUNEBOX_DEMO=1  (start the demo server and point the bases at it)
struct Config
{
    QString oauthBase;
    QString apiBase;
    QString clientId;
    QString communityPage;
    QString usageToken;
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

    // The process-wide configuration; set once at start-up (tests may replace it).
    static const Config &current();
    static void setCurrent(const Config &config);
};

} // namespace tunebox
