/*
 * Fills an AudioVector with n shared Audio records, each with an artist of two picks from one list
 * and a title of one to three picks from the other. Only the strings vary between rows, and all
 * randomness comes from one seeded generator consumed in a fixed order.
 */
#pragma once

// The records the list benchmarks work on: made from a fixed seed, with Cyrillic words and the
// network's HTML entities, so that every run and every benchmark sees the same rows.

#include "catalogue/Audio.h"

#include <QRandomGenerator>
#include <QStringList>

#include <memory>

namespace bench {

inline tunebox::AudioVector makeRecords(int n)
{
    const QStringList artists = {QStringLiteral("Electric"),       QStringLiteral("Silver"),
                                 QStringLiteral("Velvet"),         QStringLiteral("Midnight"),
                                 QStringLiteral("Golden"),         QStringLiteral("Neon"),
                                 QStringLiteral("Rivers"),         QStringLiteral("Foxes"),
                                 QStringLiteral("Harbour"),        QStringLiteral("Wolves"),
                                 QString::fromUtf8("Северные"),    QString::fromUtf8("Огни"),
                                 QString::fromUtf8("Тихие"),       QString::fromUtf8("Птицы"),
                                 QStringLiteral("Rock &amp; Roll")};
    const QStringList words = {QStringLiteral("Run"),
                               QStringLiteral("Home"),
                               QStringLiteral("Summer"),
                               QStringLiteral("Rain"),
                               QStringLiteral("Dance"),
                               QStringLiteral("Tonight"),
                               QString::fromUtf8("Ночь"),
                               QString::fromUtf8("Лето"),
                               QString::fromUtf8("Море"),
                               QStringLiteral("Don&#039;t"),
                               QStringLiteral("(&quot;Live&quot;)")};
    QRandomGenerator rng(20240601);
    // Each call draws uniformly with bounded(size) and advances the shared generator, so adding,
    // removing or reordering a pick shifts every later row.
    auto pick = [&](const QStringList &l) { return l.at(int(rng.bounded(l.size()))); };
    tunebox::AudioVector rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString artist = pick(artists) + u' ' + pick(artists);
        QString title = pick(words);
        // bounded(3) yields 0 to 2 extra words; for 2 the title becomes, for example, "Rain summer
        // home", the added words lowercased.
        for (int w = int(rng.bounded(3)); w > 0; --w) {
            title += u' ' + pick(words).toLower();
        }
        // Ids run from 1000, so n = 3 gives aids 1000, 1001 and 1002, all with the same owner and
        // a duration of 200.
        rows << std::make_shared<tunebox::Audio>(1000 + i, 1000001, artist, title, 200);
    }
    return rows;
}

} // namespace bench
