#include "catalogue/TrackFields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

namespace tunebox {

namespace {

int readInt(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    if (v.isDouble()) {
        return v.toInt();
    }
    if (v.isString()) {
        return v.toString().toInt();
    }
    return 0;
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

} // namespace

bool readTrackFields(const QJsonValue &value, TrackFields &out, const char *context)
{
    if (!value.isObject()) {
        qWarning("%s: a track entry is not a dictionary; it is skipped", context);
        return false;
    }
    const QJsonObject o = value.toObject();
    out.aid = readInt(o, QLatin1String("aid"));
    out.owner_id = readInt(o, QLatin1String("owner_id"));
    out.artist = readString(o, QLatin1String("artist"));
    out.title = readString(o, QLatin1String("title"));
    out.duration = readInt(o, QLatin1String("duration"));
    return true;
}

QVector<TrackFields> readTrackArray(const QJsonValue &array, qsizetype from, const char *context)
{
    QVector<TrackFields> tracks;
    const QJsonArray a = array.toArray();
    tracks.reserve(qMax<qsizetype>(0, a.size() - from));
    for (qsizetype i = from; i < a.size(); ++i) {
        TrackFields t;
        if (readTrackFields(a.at(i), t, context)) {
            tracks.append(std::move(t));
        }
    }
    return tracks;
}

} // namespace tunebox
