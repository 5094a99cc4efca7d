#include "catalogue/TrackFields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

#include <cmath>
#include <limits>
#include <optional>

namespace tunebox {

namespace {

// A whole number within int, sent as a number or as decimal text; nothing for any other value
// (a fraction, a number beyond int, text that is no number, another type).
std::optional<int> readWholeInt(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d >= double(std::numeric_limits<int>::min()) &&
            d <= double(std::numeric_limits<int>::max()) && d == std::trunc(d)) {
            return int(d);
        }
        return std::nullopt;
    }
    if (v.isString()) {
        bool ok = false;
        const int n = v.toString().toInt(&ok);
        if (ok) {
            return n;
        }
    }
    return std::nullopt;
}

QString readString(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble());
    }
    return QString();
}

enum class Entry { Track, NotADictionary, NoIds };

Entry parseTrack(const QJsonValue &value, TrackFields &out)
{
    if (!value.isObject()) {
        return Entry::NotADictionary;
    }
    const QJsonObject o = value.toObject();
    // The two ids are the track's key in the lists, the map and the store: an entry whose ids
    // cannot be read would be taken for another such entry.
    const std::optional<int> aid = readWholeInt(o.value(QLatin1String("aid")));
    const std::optional<int> ownerId = readWholeInt(o.value(QLatin1String("owner_id")));
    if (!aid || !ownerId || *aid == 0 || *ownerId == 0) {
        return Entry::NoIds;
    }
    out.aid = *aid;
    out.owner_id = *ownerId;
    out.artist = readString(o, QLatin1String("artist"));
    out.title = readString(o, QLatin1String("title"));
    const std::optional<int> duration = readWholeInt(o.value(QLatin1String("duration")));
    out.duration = duration && *duration > 0 ? *duration : 0;
    return Entry::Track;
}

} // namespace

bool readTrackFields(const QJsonValue &value, TrackFields &out, const char *context)
{
    switch (parseTrack(value, out)) {
    case Entry::Track:
        return true;
    case Entry::NotADictionary:
        qWarning("%s: a track entry is not a dictionary; it is skipped", context);
        return false;
    case Entry::NoIds:
        qWarning("%s: a track entry has no whole aid and owner_id; it is skipped", context);
        return false;
    }
    return false;
}

QVector<TrackFields> readTrackArray(const QJsonValue &array, qsizetype from, const char *context)
{
    QVector<TrackFields> tracks;
    const QJsonArray a = array.toArray();
    tracks.reserve(qMax<qsizetype>(0, a.size() - from));
    qsizetype notDictionaries = 0;
    qsizetype withoutIds = 0;
    for (qsizetype i = from; i < a.size(); ++i) {
        TrackFields t;
        switch (parseTrack(a.at(i), t)) {
        case Entry::Track:
            tracks.append(std::move(t));
            break;
        case Entry::NotADictionary:
            ++notDictionaries;
            break;
        case Entry::NoIds:
            ++withoutIds;
            break;
        }
    }
    // One line per reply: a page of broken entries must not flood the log.
    if (notDictionaries + withoutIds > 0) {
        qWarning("%s: %lld track entries skipped (%lld not dictionaries, %lld without a whole aid "
                 "and owner_id)",
                 context, qlonglong(notDictionaries + withoutIds), qlonglong(notDictionaries),
                 qlonglong(withoutIds));
    }
    return tracks;
}

} // namespace tunebox
