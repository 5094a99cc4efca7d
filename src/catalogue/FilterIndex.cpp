#include "catalogue/FilterIndex.h"

#include "platform/Dispatch.h"
#include "platform/LaunchWork.h"

#include <QHash>
#include <QStringMatcher>

#include <algorithm>
#include <optional>

namespace tunebox {

FilterIndex::FilterIndex(std::function<AudioList()> currentRows)
    : m_currentRows(std::move(currentRows))
{}

FilterIndex::~FilterIndex() = default;

// --- matching --------------------------------------------------------------------------------

QVector<qint32> FilterIndex::matchingRows(const AudioList &full, const QString &text)
{
    // Normally the texts were prepared when the rows arrived; otherwise, or when a text
    // changed since, they are brought up to date here.
    if (!m_texts || m_texts->source != full || m_texts->generation != Audio::textGeneration()) {
        m_texts = build(full, m_texts);
        m_matched.clear(); // their rows belong to the texts replaced
    }
    const Texts &texts = *m_texts;

    const QString needle = text.toCaseFolded();
    if (needle.contains(QChar(Audio::SearchTextSeparator)) ||
        needle.contains(QChar(RecordSeparator))) {
        // Could match across artist and title, or across rows: look at each part apart.
        QVector<qint32> rows;
        for (qsizetype i = 0; i < full->size(); ++i) {
            const QStringView t = texts.text(i);
            const qsizetype sep = t.indexOf(QChar(Audio::SearchTextSeparator));
            if (t.left(sep).contains(needle) || t.mid(sep + 1).contains(needle)) {
                rows.append(qint32(i));
            }
        }
        return rows;
    }
    return narrowedRows(needle);
}

QVector<qint32> FilterIndex::narrowedRows(const QString &needle)
{
    const Texts &texts = *m_texts;
    // Typing on narrows the rows: a needle that contains an earlier one matches only among
    // that one's rows; the same needle again (a deleted character) has its rows at hand.
    const MatchedRows *narrower = nullptr;
    for (auto it = m_matched.crbegin(); it != m_matched.crend(); ++it) {
        if (it->texts == &texts && needle.contains(it->needle)) {
            narrower = &*it;
            break;
        }
    }
    const QStringMatcher matcher(needle);
    const QChar first = needle.at(0);
    const bool oneChar = needle.size() == 1;
    auto find = [&](QStringView haystack, qsizetype from) {
        return oneChar ? haystack.indexOf(first, from) : matcher.indexIn(haystack, from);
    };
    QVector<qint32> rows;
    if (narrower && narrower->needle == needle) {
        rows = narrower->rows;
    } else if (narrower) {
        for (const qint32 r : narrower->rows) {
            if (find(texts.text(r), 0) >= 0) {
                rows.append(r);
            }
        }
    } else {
        // One pass over all texts; the rows are met in order, so the row of a match is found
        // by walking forward, and the search goes on at the next row.
        const QStringView haystack(texts.buffer);
        const qsizetype end = haystack.size();
        const qsizetype *starts = texts.starts.constData();
        qint32 row = 0;
        qsizetype pos = 0;
        while (pos < end) {
            pos = find(haystack, pos);
            if (pos < 0) {
                break;
            }
            while (starts[row + 1] <= pos) {
                ++row;
            }
            rows.append(row);
            pos = starts[row + 1];
        }
    }
    m_matched.erase(std::remove_if(m_matched.begin(), m_matched.end(),
                                   [&](const MatchedRows &m) {
                                       return m.texts != &texts || m.needle == needle;
                                   }),
                    m_matched.end());
    if (m_matched.size() >= MatchedKept) {
        m_matched.removeFirst();
    }
    m_matched.append({&texts, needle, rows});
    return rows;
}

// --- the texts -------------------------------------------------------------------------------

QStringView FilterIndex::Texts::text(qsizetype row) const
{
    return QStringView(buffer).mid(starts.at(row), starts.at(row + 1) - starts.at(row) - 1);
}

std::shared_ptr<const FilterIndex::Texts>
FilterIndex::build(const AudioList &full, const std::shared_ptr<const Texts> &previous)
{
    auto index = std::make_shared<Texts>();
    // Read before any text: a text changed during the build leaves the index behind.
    index->generation = Audio::textGeneration();
    index->source = full;
    const qsizetype n = full->size();
    index->versions.resize(n);
    index->starts.resize(n + 1);

    // The texts kept for the same records (a new page appends to the rows; a shuffle reorders
    // them) are taken over when their version is still current.
    const bool reuse = previous && previous->source && !previous->source->isEmpty();
    QHash<const Audio *, qsizetype> previousRow;
    bool samePositions = reuse;
    auto previousText = [&](qsizetype i, quint32 version) -> std::optional<QStringView> {
        if (!reuse) {
            return std::nullopt;
        }
        const Audio *audio = full->at(i).get();
        qsizetype at = -1;
        if (samePositions && i < previous->source->size() &&
            previous->source->at(i).get() == audio) {
            at = i;
        } else {
            if (samePositions) {
                samePositions = false;
                previousRow.reserve(previous->source->size());
                for (qsizetype k = 0; k < previous->source->size(); ++k) {
                    previousRow.insert(previous->source->at(k).get(), k);
                }
            }
            at = previousRow.value(audio, -1);
        }
        if (at < 0 || previous->versions.at(at) != version) {
            return std::nullopt;
        }
        return previous->text(at);
    };

    QString &buffer = index->buffer;
    if (reuse) {
        buffer.reserve(previous->buffer.size() + (n - previous->source->size()) * 48);
    }
    for (qsizetype i = 0; i < n; ++i) {
        const Audio &audio = *full->at(i);
        const quint32 version = audio.textVersion(); // before the text, as above
        index->versions[i] = version;
        index->starts[i] = buffer.size();
        if (const auto kept = previousText(i, version)) {
            buffer += *kept;
        } else {
            buffer += audio.searchText();
        }
        buffer += QChar(RecordSeparator);
    }
    index->starts[n] = buffer.size();
    buffer.squeeze();
    return index;
}

void FilterIndex::prepare()
{
    if (!isMainThread()) {
        postToMain([this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.lock()) {
                prepare();
            }
        });
        return;
    }
    if (m_preparing) {
        m_prepareAgain = true; // once the running build is in, for the rows as they are then
        return;
    }
    m_preparing = true;
    const AudioList full = m_currentRows();
    const std::shared_ptr<const Texts> previous = m_texts;
    std::weak_ptr<int> alive = m_alive;
    // A filter before the texts are in builds what it needs itself: the texts are no part of
    // the first screen.
    LaunchWork::runAfterLaunch([this, alive, full, previous] {
        dispatchGlobal([this, alive, full, previous] {
            auto index = build(full, previous);
            postToMain([this, alive, index = std::move(index)] {
                if (!alive.lock()) {
                    return;
                }
                m_preparing = false;
                // A filter that ran meanwhile may have made newer texts of the same rows.
                if (index->source == m_currentRows() &&
                    (!m_texts || m_texts->source != index->source ||
                     m_texts->generation < index->generation)) {
                    m_texts = index;
                    m_matched.clear();
                }
                if (std::exchange(m_prepareAgain, false)) {
                    prepare();
                }
            });
        });
    });
}

bool FilterIndex::isCurrent() const
{
    return m_texts && m_texts->source == m_currentRows() &&
           m_texts->generation == Audio::textGeneration();
}

} // namespace tunebox
