#pragma once

#include <QJsonValue>
#include <QString>
#include <QVector>

namespace tunebox {

// The fields of one track as a reply of the network carries them ("aid", "owner_id",
// "artist", "title", "duration"). Read on a reply queue; records are made from them on the
// main thread.
struct TrackFields
{
    int aid = 0;
    int owner_id = 0;
    QString artist;
    QString title;
    int duration = 0;
};

// Reads one track dictionary. "aid" and "owner_id" must be whole numbers within int and not 0;
// a missing or unusable duration reads as 0, missing strings as empty; numbers sent as strings
// are accepted. False (with a log line naming the context) when the value is not a dictionary
// or lacks usable ids.
bool readTrackFields(const QJsonValue &value, TrackFields &out, const char *context);

// Reads every element of an array of track dictionaries, skipping the elements readTrackFields
// refuses (logged in one line for the array).
QVector<TrackFields> readTrackArray(const QJsonValue &array, qsizetype from, const char *context);

} // namespace tunebox
