#pragma once

// The application's audio session: its category, and the interruptions the sound server
// imposes on it.
//
// An interruption is what the sound server asks of our stream when something more important
// needs the speakers (a call, an alarm): PulseAudio "corks" the stream, and GStreamer's
// pulsesink turns that into a request-state message (PAUSED when corked, PLAYING when the cork
// is lifted). MediaPlayer hands those requests to reportInterruption(), which calls the
// listener installed with AudioSessionInitialize: 1 when an interruption begins, 0 when it
// ends.
//
// The category says what our sound is to the sound server; it becomes the media role of the
// streams that are opened from then on ("music" for playback, "event" for ambient sound that
// accompanies the interface and gives way to everything else).

#include <QObject>
#include <QString>

#include <atomic>

namespace tunebox {

enum : quint32 {
    kAudioSessionEndInterruption = 0,
    kAudioSessionBeginInterruption = 1,
};

enum : int {
    kAudioSessionNoError = 0,
    kAudioSessionAlreadyInitialized = 1,
};

// A plain function; receives the client data given at initialisation and the state.
using AudioSessionInterruptionListener = void (*)(void *clientData, quint32 interruptionState);

// Installs the interruption listener. The listener is called on the thread of `context`'s
// event loop (the context must outlive the session's use of it), or on the main thread when
// context is null. The run-loop mode is accepted for
// the platform's signature and ignored: Qt delivers in every mode. A second call replaces the
// listener and answers kAudioSessionAlreadyInitialized.
int AudioSessionInitialize(QObject *context, const char *runLoopMode,
                           AudioSessionInterruptionListener listener, void *clientData);

class AudioSession : public QObject
{
    Q_OBJECT

public:
    enum Category {
        CategoryAmbient,  // sound that mixes with others and yields to them
        CategoryPlayback, // the application's main purpose: music
    };
    Q_ENUM(Category)

    static AudioSession &instance();

    Category category() const { return m_category.load(); }
    // Takes effect for the streams opened afterwards (any thread).
    void setCategory(Category category);
    // The PulseAudio media role of the current category.
    QString mediaRole() const { return mediaRoleForCategory(category()); }
    static QString mediaRoleForCategory(Category category);

    // From any thread: hands the interruption state to the listener on its thread (queued).
    // Other states than 0 and 1 are passed on too; the listener decides.
    void reportInterruption(quint32 interruptionState);

    AudioSessionInterruptionListener listener() const;
    void *listenerClientData() const;

signals:
    void categoryChanged(tunebox::AudioSession::Category category);

private:
    AudioSession() = default;
    friend int AudioSessionInitialize(QObject *, const char *, AudioSessionInterruptionListener,
                                      void *);

    std::atomic<Category> m_category{CategoryAmbient};
    std::atomic<AudioSessionInterruptionListener> m_listener{nullptr};
    std::atomic<void *> m_clientData{nullptr};
    std::atomic<QObject *> m_context{nullptr};
    std::atomic<bool> m_initialised{false};
};

} // namespace tunebox
