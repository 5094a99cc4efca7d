/*
 * Builds the process configuration in three layers: build defaults, then environment variables,
 * then command-line arguments. Each layer overwrites the fields the previous one set, through the
 * member pointers in kOptions. The same table also feeds options(), so a row added there gives
 * both the parsing and the help entry. --demo is handled outside the table because it is a switch
 * rather than a string. The current configuration is a heap object behind a mutex, made on first
 * use.
 */
#include "platform/Config.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

namespace tunebox {

namespace {

// One table row: the flag and the environment variable that fill one QString member, with the
// texts --help shows for it.
struct OptionField
{
    const char *flag;
    const char *env;
    QString Config::*field;
    const char *valueName;
    const char *description;
};

const OptionField kOptions[] = {
    {"--oauth-base", "TUNEBOX_OAUTH_BASE", &Config::oauthBase, "URL",
     "Base address of the sign-in (OAuth) pages."},
    {"--api-base", "TUNEBOX_API_BASE", &Config::apiBase, "URL", "Base address of the API."},
    {"--client-id", "TUNEBOX_CLIENT_ID", &Config::clientId, "ID",
     "Client id registered with the network."},
    {"--community-page", "TUNEBOX_COMMUNITY_PAGE", &Config::communityPage, "URL",
     "Address of the community page the About button opens."},
    {"--usage-token", "TUNEBOX_USAGE_TOKEN", &Config::usageToken, "UUID",
     "Token of the usage and crash reports."},
    {"--signin-hosts", "TUNEBOX_SIGNIN_HOSTS", &Config::signInHosts, "LIST",
     "Other hosts of the network the sign-in pages may pass through (comma-separated)."},
};

QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

QMutex g_mutex;
Config *g_current = nullptr;

} // namespace

Config Config::defaults()
{
    Config c;
    c.oauthBase = QStringLiteral(TUNEBOX_DEFAULT_OAUTH_BASE);
    c.apiBase = QStringLiteral(TUNEBOX_DEFAULT_API_BASE);
    c.clientId = QStringLiteral(TUNEBOX_DEFAULT_CLIENT_ID);
    c.communityPage = QStringLiteral(TUNEBOX_DEFAULT_COMMUNITY_PAGE);
    c.usageToken = QStringLiteral(TUNEBOX_DEFAULT_USAGE_TOKEN);
    return c;
}

Config Config::load(const QStringList &arguments)
{
    Config c = defaults();
    for (const OptionField &o : kOptions) {
        const QString value = qEnvironmentVariable(o.env);
        // An empty variable counts as unset and keeps the default.
        if (!value.isEmpty()) {
            c.*o.field = value;
        }
    }
    // Only the exact value 1 turns demo on; a value that does not parse reads as 0.
    c.demo = qEnvironmentVariableIntValue("TUNEBOX_DEMO") == 1;

    // Starts at 1 to skip argv[0]; arguments that match no option are ignored.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--demo")) {
            c.demo = true;
            continue;
        }
        for (const OptionField &o : kOptions) {
            const QString flag = QLatin1String(o.flag);
            // Both "--api-base=URL" and "--api-base URL" are accepted; the second form takes the
            // next argument by advancing i, and a flag given last with no value is ignored. A
            // later occurrence of a flag overwrites an earlier one.
            if (arg.startsWith(flag + QLatin1Char('='))) {
                c.*o.field = arg.mid(flag.size() + 1);
            } else if (arg == flag && i + 1 < arguments.size()) {
                c.*o.field = arguments.at(++i);
            }
        }
    }
    // Only the two bases are trimmed; the other values stay as given.
    c.oauthBase = withoutTrailingSlash(c.oauthBase);
    c.apiBase = withoutTrailingSlash(c.apiBase);
    return c;
}

QList<Config::Option> Config::options()
{
    QList<Option> list;
    for (const auto &o : kOptions) {
        list.append({QLatin1String(o.flag), QLatin1String(o.valueName), QLatin1String(o.env),
                     QLatin1String(o.description)});
    }
    // Appended after the table, so --demo is listed last.
    list.append({QStringLiteral("--demo"), QString(), QStringLiteral("TUNEBOX_DEMO=1"),
                 QStringLiteral("Start the demo server on loopback and sign in against it. "
                                "Like a real network it keeps its sessions across starts, in "
                                "demo-network.json under the home.")});
    return list;
}

QString Config::authorizeUrl() const
{
    return oauthBase + QStringLiteral("/authorize?client_id=") + clientId +
           QStringLiteral("&scope=offline,audio,friends,nohttps,status,activity"
                          "&redirect_uri=blank.html&display=mobile&response_type=token");
}

QString Config::redirectMarker() const
{
    return oauthBase + QStringLiteral("/blank.html#");
}

QList<QUrl> Config::signInOrigins() const
{
    QList<QUrl> origins{QUrl(oauthBase)};
    const QStringList entries = signInHosts.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry = entry.trimmed();
        if (entry.isEmpty()) {
            continue;
        }
        if (!entry.contains(QLatin1String("://"))) {
            entry.prepend(QLatin1String("https://"));
        }
        const QUrl origin(entry, QUrl::StrictMode);
        // An entry that fails strict parsing or has no host is logged and skipped, and the rest of
        // the list is kept.
        if (!origin.isValid() || origin.host().isEmpty()) {
            qWarning("Config: ignoring the sign-in host \"%s\", which is no host or origin",
                     qPrintable(entry));
            continue;
        }
        origins.append(origin);
    }
    return origins;
}

const Config &Config::current()
{
    QMutexLocker lock(&g_mutex);
    // Made on first use from defaults and environment only, since load gets no arguments, unless
    // setCurrent ran first.
    if (!g_current) {
        g_current = new Config(load({}));
    }
    return *g_current;
}

void Config::setCurrent(const Config &config)
{
    QMutexLocker lock(&g_mutex);
    // Assigns into the existing object, so references returned earlier by current() stay valid and
    // see the new values.
    if (!g_current) {
        g_current = new Config(config);
    } else {
        *g_current = config;
    }
}

} // namespace tunebox
