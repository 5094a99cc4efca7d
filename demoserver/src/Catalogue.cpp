/*
 * Builds the demo track catalogue from `DemoOptions`: the user's own tracks, recommendations, and
 * filler up to the requested size, all shuffled into one list. The list is indexed by owner and
 * aid and searched through case-folded text. Every random choice, shuffle included, is drawn from
 * one `QRandomGenerator` seeded with `options.seed`. The same options therefore yield the same
 * catalogue, and any extra or reordered draw changes every track after it. `find` and `search`
 * only read the vectors filled by the constructor.
 */
#include "Catalogue.h"

#include "Log.h"
#include "Query.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace demo::detail {

namespace {

// Artists and titles are assembled from these lists, so both Latin and Cyrillic text appear.
const QStringList latinAdjectives = {
    QStringLiteral("Electric"), QStringLiteral("Silver"), QStringLiteral("Velvet"),
    QStringLiteral("Midnight"), QStringLiteral("Golden"), QStringLiteral("Lost"),
    QStringLiteral("Paper"),    QStringLiteral("Neon"),   QStringLiteral("Quiet"),
    QStringLiteral("Wild"),     QStringLiteral("Broken"), QStringLiteral("Crystal"),
    QStringLiteral("Northern"), QStringLiteral("Hollow"), QStringLiteral("Young")};
const QStringList latinNouns = {
    QStringLiteral("Rivers"),  QStringLiteral("Foxes"),   QStringLiteral("Lights"),
    QStringLiteral("Harbour"), QStringLiteral("Engines"), QStringLiteral("Gardens"),
    QStringLiteral("Echoes"),  QStringLiteral("Wolves"),  QStringLiteral("Satellites"),
    QStringLiteral("Letters"), QStringLiteral("Pilots"),  QStringLiteral("Shadows"),
    QStringLiteral("Tides"),   QStringLiteral("Mirrors"), QStringLiteral("Horizons")};
const QStringList cyrillicAdjectives = {QStringLiteral("Северные"), QStringLiteral("Тёплые"),
                                        QStringLiteral("Белые"),    QStringLiteral("Ночные"),
                                        QStringLiteral("Зимние"),   QStringLiteral("Тихие"),
                                        QStringLiteral("Весёлые"),  QStringLiteral("Дальние"),
                                        QStringLiteral("Звёздные"), QStringLiteral("Летние")};
const QStringList cyrillicNouns = {QStringLiteral("Огни"),   QStringLiteral("Ветры"),
                                   QStringLiteral("Дороги"), QStringLiteral("Птицы"),
                                   QStringLiteral("Сны"),    QStringLiteral("Крыши"),
                                   QStringLiteral("Волны"),  QStringLiteral("Трамваи"),
                                   QStringLiteral("Города"), QStringLiteral("Облака")};
const QStringList latinWords = {
    QStringLiteral("Run"),     QStringLiteral("Home"),    QStringLiteral("Stay"),
    QStringLiteral("Fire"),    QStringLiteral("Summer"),  QStringLiteral("Rain"),
    QStringLiteral("Dance"),   QStringLiteral("Alone"),   QStringLiteral("Tonight"),
    QStringLiteral("Forever"), QStringLiteral("Gravity"), QStringLiteral("Ocean"),
    QStringLiteral("Heart"),   QStringLiteral("Sky"),     QStringLiteral("Morning")};
const QStringList cyrillicWords = {
    QStringLiteral("Ночь"),   QStringLiteral("Дождь"),  QStringLiteral("Лето"),
    QStringLiteral("Город"),  QStringLiteral("Небо"),   QStringLiteral("Весна"),
    QStringLiteral("Дорога"), QStringLiteral("Звезда"), QStringLiteral("Море"),
    QStringLiteral("Ветер"),  QStringLiteral("Осень"),  QStringLiteral("Река")};

// Sizes beyond this are a typing error, not a wish.
constexpr int maxListSize = 1'000'000;

// Joins artist and title in the search text; a listener cannot type it, so no match spans both.
constexpr QChar separator(0x1f);

// Produces random names, titles, durations and ids from the seeded generator. The constructor also
// draws from `rng_` directly, so call order is part of the result.
class Generator
{
public:
    // `aid_` grows by 1 to 40 on each `track` call, so every generated track has a larger aid than
    // the one before and no two share a key.
    Generator(const DemoOptions &o) : rng_(o.seed), options_(o), aid_(456000000) {}

    QString pick(const QStringList &list) { return list.at(int(rng_.bounded(list.size()))); }
    bool chance(int percent) { return int(rng_.bounded(100)) < percent; }

    // Draws 0–99: below 45 gives two Latin words, with "The " in front 30% of the time; 45 to 84
    // gives two Cyrillic words; the rest joins a Latin and a Cyrillic noun with an escaped
    // ampersand.
    QString artistName()
    {
        const int kind = int(rng_.bounded(100));
        if (kind < 45)
            return (chance(30) ? QStringLiteral("The ") : QString()) + pick(latinAdjectives) +
                   u' ' + pick(latinNouns);
        if (kind < 85)
            return pick(cyrillicAdjectives) + u' ' + pick(cyrillicNouns);
        return pick(latinNouns) + QStringLiteral(" &amp; ") + pick(cyrillicNouns);
    }

    // The title has one to three words from a single script. After that, a draw adds at most one
    // decoration: "Live" for 0–7, "Don't" for 8–12, a line break for 13–16, an equation for 17–19,
    // and none for the rest.
    QString titleText()
    {
        const QStringList &words = chance(50) ? latinWords : cyrillicWords;
        QString t = pick(words);
        for (int n = int(rng_.bounded(3)); n > 0; --n)
            t += u' ' + pick(words).toLower();
        const int decoration = int(rng_.bounded(100));
        if (decoration < 8)
            t += QStringLiteral(" (&quot;Live&quot;)");
        else if (decoration < 13)
            t = QStringLiteral("Don&#039;t ") + t;
        else if (decoration < 17)
            t += QStringLiteral("&lt;br&gt;") + pick(words);
        else if (decoration < 20)
            t = pick(words) + QStringLiteral(" + ") + pick(words) + QStringLiteral(" = ") + t;
        return t;
    }

    // With a maximum set, the duration is 1 to that many seconds; otherwise it is 90 to 419
    // seconds.
    int duration()
    {
        if (options_.maxDurationSeconds > 0)
            return 1 + int(rng_.bounded(options_.maxDurationSeconds));
        return 90 + int(rng_.bounded(330));
    }

    DemoTrack track(int ownerId)
    {
        DemoTrack t;
        aid_ += 1 + int(rng_.bounded(40));
        t.aid = aid_;
        t.owner_id = ownerId;
        t.artist = artistName();
        t.title = titleText();
        t.duration = duration();
        t.popularity = int(rng_.bounded(1'000'000));
        return t;
    }

    // Group ids are negative, from -10000 to -99999. Other users get 2000000 to 6999999.
    int groupId() { return -(10000 + int(rng_.bounded(90000))); }
    int otherUserId() { return 2000000 + int(rng_.bounded(5000000)); }

    QRandomGenerator rng_;
    // The generator keeps a reference, so it must not outlive the options it was built from.
    const DemoOptions &options_;
    int aid_;
};

// Clamps a count into 0..`maxListSize` and warns when it had to. For example, -5 becomes 0.
int sane(int value, const char *what)
{
    const int bounded = std::clamp(value, 0, maxListSize);
    if (bounded != value)
        qCWarning(lcDemo, "%s of %d is out of range; using %d", what, value, bounded);
    return bounded;
}

} // namespace

Catalogue::Catalogue(const DemoOptions &options)
{
    Generator gen(options);
    const int ownCount = sane(options.ownCount, "own track count");
    const int recommendCount = sane(options.recommendCount, "recommendation count");
    int catalogueCount = sane(options.catalogueCount, "catalogue size");

    own_.reserve(ownCount);
    for (int i = 0; i < ownCount; ++i) {
        // About 82% of own tracks belong to the user, 12% to a group and 6% to another user.
        const int kind = int(gen.rng_.bounded(100));
        const int owner = kind < 82   ? options.userId
                          : kind < 94 ? gen.groupId()
                                      : gen.otherUserId();
        own_.push_back(gen.track(owner));
    }
    // The first page always shows what a client must cope with: every entity, Cyrillic, a
    // group's track, and "&", "+" and "=" to search for.
    const struct
    {
        int owner;
        const char *artist;
        const char *title;
    } showcase[] = {
        {0, "Rock &amp; Roll Братья", "Don&#039;t Stop (&quot;Live&quot;)"},
        {-1, "Тихие Огни", "Ночь&lt;br&gt;и день"},
        {0, "Electric Foxes", "2 + 2 = Пять"},
    };
    // Rewrites the owner, artist and title of own tracks 0, 2 and 4, keeping their aid and
    // duration. Owner 0 in the table stands for the demo user, and -1 draws a fresh group id.
    for (std::size_t i = 0; i < std::size(showcase) && i < own_.size(); ++i) {
        DemoTrack &t = own_[i * 2];
        t.owner_id = showcase[i].owner == 0 ? options.userId : gen.groupId();
        t.artist = QString::fromUtf8(showcase[i].artist);
        t.title = QString::fromUtf8(showcase[i].title);
    }

    // Every fifth recommendation is one of the user's own tracks.
    QSet<QPair<int, int>> taken;
    std::vector<DemoTrack> fresh;
    recommends_.reserve(recommendCount);
    for (int i = 0; i < recommendCount; ++i) {
        // Slot i = 2 takes own track (2·7+3) mod 95 = 17 when there are 95 own tracks. An own
        // track already taken makes that slot a fresh track instead.
        if (i % 5 == 2 && !own_.empty()) {
            const DemoTrack &t = own_[(std::size_t(i) * 7 + 3) % own_.size()];
            if (!taken.contains({t.owner_id, t.aid})) {
                taken.insert({t.owner_id, t.aid});
                recommends_.push_back(t);
                continue;
            }
        }
        DemoTrack t = gen.track(gen.chance(35) ? gen.groupId() : gen.otherUserId());
        recommends_.push_back(t);
        // Only fresh tracks are collected for the catalogue. Reused own tracks are already in
        // `own_`, so they are not added twice.
        fresh.push_back(t);
    }

    const int needed = int(own_.size() + fresh.size());
    // The catalogue may not be smaller than the own and fresh tracks together; with 95 own, 48
    // fresh and a requested 100, it grows to 143.
    if (catalogueCount < needed) {
        qCInfo(lcDemo, "catalogue size %d raised to %d to hold the own and recommended tracks",
               catalogueCount, needed);
        catalogueCount = needed;
    }
    all_.reserve(catalogueCount);
    all_.insert(all_.end(), own_.begin(), own_.end());
    all_.insert(all_.end(), fresh.begin(), fresh.end());
    while (int(all_.size()) < catalogueCount)
        all_.push_back(gen.track(gen.chance(35) ? gen.groupId() : gen.otherUserId()));
    // A Fisher–Yates shuffle on the same generator, so own, recommended and filler tracks end up
    // mixed in a repeatable order.
    for (qsizetype i = qsizetype(all_.size()) - 1; i > 0; --i)
        std::swap(all_[i], all_[qsizetype(gen.rng_.bounded(quint64(i + 1)))]);

    folded_.reserve(all_.size());
    for (qsizetype i = 0; i < qsizetype(all_.size()); ++i) {
        const DemoTrack &t = all_[i];
        // Artist and title are joined by `separator` before case folding, so a search cannot match
        // across the boundary between them.
        folded_.push_back((plainText(t.artist) + separator + plainText(t.title)).toCaseFolded());
        // The index stores the position after the shuffle; because aids never repeat, no key
        // overwrites another.
        index_.insert({t.owner_id, t.aid}, i);
    }
}

// Returns a pointer into `all_` or null. `all_` is not modified after the constructor here, so the
// pointer stays valid as long as the catalogue does.
const DemoTrack *Catalogue::find(int ownerId, int aid) const
{
    const auto it = index_.constFind({ownerId, aid});
    return it == index_.cend() ? nullptr : &all_[*it];
}

// Substring match of the case-folded text against each entry of `folded_`; an empty needle matches
// every track. Date keeps the shuffled catalogue order. Duration sorts shortest first and
// Popularity most popular first; both sorts are stable, so ties keep catalogue order.
std::vector<const DemoTrack *> Catalogue::search(const QString &text, Sort sort) const
{
    const QString needle = text.toCaseFolded();
    std::vector<const DemoTrack *> found;
    // Text containing the separator cannot come from a listener and would only match across artist
    // and title, so it finds nothing.
    if (needle.contains(separator))
        return found;
    for (std::size_t i = 0; i < all_.size(); ++i) {
        if (folded_[i].contains(needle))
            found.push_back(&all_[i]);
    }
    switch (sort) {
    case Sort::Date:
        break;
    case Sort::Duration:
        std::stable_sort(found.begin(), found.end(),
                         [](auto a, auto b) { return a->duration < b->duration; });
        break;
    case Sort::Popularity:
        std::stable_sort(found.begin(), found.end(),
                         [](auto a, auto b) { return a->popularity > b->popularity; });
        break;
    }
    return found;
}

} // namespace demo::detail
