#include "catalogue/ApiReplies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace tunebox {

QJsonValue replyResponse(const QByteArray &body, const char *method, bool *parsed)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    *parsed = !doc.isNull();
    if (!*parsed) {
        qWarning("%s: the reply is not JSON (%s)", method, qPrintable(error.errorString()));
        return QJsonValue(QJsonValue::Undefined);
    }
    return doc.object().value(QLatin1String("response"));
}

FirstReply readFirstReply(const QByteArray &body)
{
    FirstReply r;
    bool parsed = false;
    const QJsonValue response = replyResponse(body, "execute.firstRequest", &parsed);
    if (!response.isObject()) {
        if (parsed) {
            qWarning("execute.firstRequest: the reply carries no response; nothing changes");
        }
        return r;
    }
    r.ok = true;
    const QJsonObject o = response.toObject();
    const QJsonObject user = o.value(QLatin1String("user")).toObject();
    const QJsonValue firstName = user.value(QLatin1String("first_name"));
    const QJsonValue lastName = user.value(QLatin1String("last_name"));
    // Without its names the entry is no profile: the one stored is not blanked by it.
    if (firstName.isString() && lastName.isString()) {
        r.hasUser = true;
        r.firstName = firstName.toString();
        r.lastName = lastName.toString();
        r.photo = user.value(QLatin1String("photo_rec")).toString();
        const QJsonValue b = o.value(QLatin1String("broadcast"));
        r.broadcast = b.isBool() ? b.toBool() : b.toInt() != 0;
    } else {
        qWarning("execute.firstRequest: the reply carries no user with names; the stored profile "
                 "stays");
    }
    r.hasAudio = o.value(QLatin1String("audio")).isArray();
    if (r.hasAudio) {
        r.audio = readTrackArray(o.value(QLatin1String("audio")), 0, "execute.firstRequest");
    } else {
        qWarning("execute.firstRequest: the reply carries no audio list; the list stays");
    }
    r.hasRecommends = o.value(QLatin1String("recommends")).isArray();
    if (r.hasRecommends) {
        r.recommends =
            readTrackArray(o.value(QLatin1String("recommends")), 0, "execute.firstRequest");
    } else {
        qWarning("execute.firstRequest: the reply carries no recommendations; the list stays");
    }
    return r;
}

TrackPage readOwnPage(const QByteArray &body, const QString &method)
{
    TrackPage page;
    const QByteArray name = method.toUtf8();
    const QJsonValue response = replyResponse(body, name.constData(), &page.ok);
    // An API error reply has no response: it counts as an empty page.
    page.tracks = readTrackArray(response, 0, name.constData());
    return page;
}

TrackPage readSearchPage(const QByteArray &body, int offset)
{
    TrackPage page;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    const QJsonValue response = doc.object().value(QLatin1String("response"));
    if (doc.isNull()) {
        qWarning("audio.search: the reply is not JSON (%s); page at %d dropped",
                 qPrintable(parseError.errorString()), offset);
    } else if (!response.isArray() || response.toArray().isEmpty()) {
        // An API error (logged by the request) or a reply without tracks.
        qInfo("audio.search: no tracks in the reply for the page at %d", offset);
    } else {
        // The first element is the number of matches.
        page.elements = response.toArray().size() - 1;
        page.tracks = readTrackArray(response, 1, "audio.search");
        page.ok = true;
    }
    return page;
}

// Only http and https with a host are taken: the reply comes over plain HTTP, and a rewritten
// one must not make the player or the download queue open a local path (file:), nor anything
// else the media framework would read. Addresses of downloaded files are made from the track
// file path, never taken from the network.
QUrl readStreamAddress(const QByteArray &body, const QString &key)
{
    bool parsed = false;
    const QJsonArray found = replyResponse(body, "audio.getById", &parsed).toArray();
    if (found.isEmpty()) {
        qInfo("audio.getById %s: no address in the reply; trying again", qPrintable(key));
        return {};
    }
    const QUrl url(found.first().toObject().value(QLatin1String("url")).toString());
    if (!url.isValid() || url.isEmpty()) {
        qInfo("audio.getById %s: no valid address in the reply; trying again", qPrintable(key));
        return {};
    }
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        qWarning("audio.getById %s: refused an address of scheme \"%s\"%s; trying again",
                 qPrintable(key), qPrintable(scheme.left(16)),
                 url.host().isEmpty() ? " without a host" : "");
        return {};
    }
    return url;
}

} // namespace tunebox
