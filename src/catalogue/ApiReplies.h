#pragma once

#include "catalogue/TrackFields.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVector>

namespace tunebox {

// The readers of the catalogue's API replies, run on the reply queues. Each takes the raw body
// as the connection delivered it, logs what it cannot use and returns what the lists apply on
// the main thread.

// The "response" of a reply body; an undefined value when the body is not JSON (logged).
// parsed tells whether the body was JSON at all.
QJsonValue replyResponse(const QByteArray &body, const char *method, bool *parsed);

// What an execute.firstRequest reply brings. ok: the reply carries a "response" object; each
// part is taken only when it is there in a usable form (the user with a first and a last name
// as strings, the lists as arrays).
struct FirstReply
{
    bool ok = false;
    bool hasUser = false;
    QString firstName;
    QString lastName;
    QString photo;
    bool broadcast = false;
    bool hasAudio = false;
    QVector<TrackFields> audio;
    bool hasRecommends = false;
    QVector<TrackFields> recommends;
};
FirstReply readFirstReply(const QByteArray &body);

// A page of tracks. ok: the page is to be applied (for an own page also an empty one, which
// ends the paging); elements: the number of elements the reply held after the count of a
// search reply.
struct TrackPage
{
    bool ok = false;
    QVector<TrackFields> tracks;
    qsizetype elements = 0;
};
// audio.get and audio.getRecommendations: any JSON body is a page; one without an array under
// "response" (an API error) is an empty one.
TrackPage readOwnPage(const QByteArray &body, const QString &method);
// audio.search: an array under "response" whose first element is the number of matches.
// Anything else is no page.
TrackPage readSearchPage(const QByteArray &body, int offset);

// The stream address of an audio.getById reply for the track key; empty when there is none
// the player may open (only http and https with a host).
QUrl readStreamAddress(const QByteArray &body, const QString &key);

} // namespace tunebox
