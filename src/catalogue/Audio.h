#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

namespace tunebox {

// Where a track stands with respect to this device. QML knows it as DownloadState (the track
// list's role "downloadState": DownloadState.Saving and so on).
namespace DownloadStates {
Q_NAMESPACE
enum class AudioState : int {
    None = 0,   // not on the device and not queued
    Queued = 1, // waiting in the download queue
    Saving = 2, // transfer running
    Saved = 3,  // a downloaded copy exists
};
Q_ENUM_NS(AudioState)
} // namespace DownloadStates
using DownloadStates::AudioState;

// The key a track is found by: "<owner_id>_<aid>", signed decimal ("-7_3").
QString audioKey(int ownerId, int aid);

// One track, shared by reference between the lists, the player and the download queue; a state
// change made through any holder is seen by all. Two records denote the same track when their
// aid and owner_id are equal. The fields are written on the main thread; any thread may read
// them (the strings under a small lock, the state atomically).
class Audio
{
public:
    Audio() = default;
    Audio(int aid, int ownerId, QString artist, QString title, int duration);
    virtual ~Audio() = default;

    Audio(const Audio &) = delete;
    Audio &operator=(const Audio &) = delete;

    int aid() const { return m_aid.load(); }
    void setAid(int aid) { m_aid = aid; }
    int owner_id() const { return m_ownerId.load(); }
    void setOwner_id(int ownerId) { m_ownerId = ownerId; }
    int duration() const { return m_duration.load(); }
    void setDuration(int seconds) { m_duration = seconds; }
    QString artist() const;
    void setArtist(const QString &artist);
    QString title() const;
    void setTitle(const QString &title);
    AudioState state() const { return m_state.load(); }
    void setState(AudioState state) { m_state = state; }

    // The artist and the title as a list shows them (entities decoded), case-folded: the text
    // the list filter looks in. Made anew on every call; the filter keeps its own copy, so a
    // record carries no second set of its texts.
    void foldedText(QString &artist, QString &title) const;
    // The same two joined by SearchTextSeparator, a character no one types.
    QString searchText() const;
    static constexpr char16_t SearchTextSeparator = u'\x1f';
    // Changes whenever the artist or the title does; never 0.
    quint32 textVersion() const { return m_textVersion.load(std::memory_order_acquire); }
    // Changes whenever the artist or the title of any record does: while it stays, text read
    // earlier from any record is still current.
    static quint64 textGeneration() { return s_textGeneration.load(std::memory_order_acquire); }

    QString key() const { return audioKey(owner_id(), aid()); }
    bool isSameTrack(const Audio &other) const
    {
        return aid() == other.aid() && owner_id() == other.owner_id();
    }

private:
    std::atomic<int> m_aid{0};
    std::atomic<int> m_ownerId{0};
    std::atomic<int> m_duration{0};
    std::atomic<AudioState> m_state{AudioState::None};
    mutable std::mutex m_textMutex;
    QString m_artist;
    QString m_title;
    static inline std::atomic<quint64> s_textGeneration{1};
    std::atomic<quint32> m_textVersion{1};
};

using AudioPtr = std::shared_ptr<Audio>;
using AudioVector = QVector<AudioPtr>;
// An immutable snapshot of a list's rows: any thread may read it; a change makes a new one.
using AudioList = std::shared_ptr<const AudioVector>;

inline AudioList makeAudioList(AudioVector rows = {})
{
    return std::make_shared<const AudioVector>(std::move(rows));
}

} // namespace tunebox

Q_DECLARE_METATYPE(tunebox::AudioPtr)
