// The generated music of the demo server: the user's own tracks, the recommendations and the
// global catalogue that holds both.
#pragma once

#include "demoserver/DemoServer.h"

#include <QHash>
#include <QString>

#include <vector>

namespace demo::detail {

class Catalogue
{
public:
    enum class Sort { Date = 0, Duration = 1, Popularity = 2 };

    explicit Catalogue(const DemoOptions &options);

    const std::vector<DemoTrack> &own() const { return own_; }
    const std::vector<DemoTrack> &recommends() const { return recommends_; }
    const std::vector<DemoTrack> &all() const { return all_; }
    const DemoTrack *find(int ownerId, int aid) const;

    // Tracks whose artist or title, as a listener reads it, contains the text in any case.
    std::vector<const DemoTrack *> search(const QString &text, Sort sort) const;

private:
    std::vector<DemoTrack> own_;
    std::vector<DemoTrack> recommends_;
    std::vector<DemoTrack> all_;
    std::vector<QString> folded_; // case-folded plain artist and title of all_[i]
    QHash<QPair<int, int>, qsizetype> index_;
};

} // namespace demo::detail
