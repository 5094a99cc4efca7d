#pragma once

#include "catalogue/Audio.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVector>

#include <functional>
#include <memory>

namespace tunebox {

// The texts the local filter looks in, for the full list of one list logic: each row's folded
// artist and title in one buffer, so that a keystroke is one pass over memory. The texts are
// prepared on a worker whenever the full list changes, so the first keystroke finds them ready;
// a filter that comes before them (or after a text changed) brings them up to date itself.
// The rows matched by the last needles are kept: typing on narrows among them, a deleted
// character finds its rows at hand.
//
// Threads: matchingRows(), isCurrent() and the texts in use belong to the main thread. prepare()
// may be called from any thread (it goes on on the main thread). The build runs on a worker from
// a snapshot of the rows and is installed on the main thread, unless the rows moved on or the
// filter made newer texts meanwhile; a change during a build starts one more build once it is in.
//
// Ownership: the list logic owns its index and gives it the reader of its current full list
// (called on the main thread only). Builds still running when the index is destroyed are
// dropped on arrival.
class FilterIndex
{
public:
    explicit FilterIndex(std::function<AudioList()> currentRows);
    ~FilterIndex();

    FilterIndex(const FilterIndex &) = delete;
    FilterIndex &operator=(const FilterIndex &) = delete;

    // The rows of full (in order) whose artist or title contains the text, ignoring letter case
    // (main thread; text not empty). Builds the texts of full first where they are missing or
    // behind.
    QVector<qint32> matchingRows(const AudioList &full, const QString &text);
    // Prepares the texts of the current full list on a worker (after the launch's first screen).
    void prepare();
    // The texts are ready and current for the current full list (main thread).
    bool isCurrent() const;

private:
    // The search texts of a full list, in one piece: row i's text (folded artist, separator,
    // folded title) is buffer[starts[i], starts[i + 1] - 1), followed by RecordSeparator.
    // Immutable once made, so it may be built on a worker from a snapshot of the rows.
    struct Texts
    {
        AudioList source;
        QVector<quint32> versions; // Audio::textVersion() of each text when it was read
        quint64 generation = 0;    // Audio::textGeneration() before the first text was read
        QString buffer;
        QVector<qsizetype> starts;
        QStringView text(qsizetype row) const;
    };
    static constexpr char16_t RecordSeparator = u'\x1e';
    // Builds the texts of the rows, taking over those of previous that are still current.
    static std::shared_ptr<const Texts> build(const AudioList &full,
                                              const std::shared_ptr<const Texts> &previous);
    // The rows whose text contains the (folded) needle, through the kept matches.
    QVector<qint32> narrowedRows(const QString &needle);

    // The rows matched by the last needles over the current texts, newest last.
    struct MatchedRows
    {
        const Texts *texts = nullptr;
        QString needle;
        QVector<qint32> rows;
    };
    static constexpr int MatchedKept = 16;

    // Main thread only, all of them.
    std::function<AudioList()> m_currentRows;
    std::shared_ptr<const Texts> m_texts;
    QList<MatchedRows> m_matched;
    bool m_preparing = false;
    bool m_prepareAgain = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // builds check it on main
};

} // namespace tunebox
