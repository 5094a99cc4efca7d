/*
 * Keeps the category, listener, client data and context of one process-wide session in atomics, so
 * that any thread may set or read them. AudioSessionInitialize fills them, and reportInterruption
 * queues a call to the listener onto the context's thread.
 */
#include "platform/AudioSession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>

namespace tunebox {

AudioSession &AudioSession::instance()
{
    // Made on first use and never deleted, so the reference stays valid until the process ends.
    static AudioSession *session = new AudioSession;
    return *session;
}

int AudioSessionInitialize(QObject *context, const char *runLoopMode,
                           AudioSessionInterruptionListener listener, void *clientData)
{
    Q_UNUSED(runLoopMode);
    AudioSession &session = AudioSession::instance();
    session.m_listener = listener;
    session.m_clientData = clientData;
    session.m_context = context;
    // exchange sets the flag and answers whether it was already set: only the first call gets
    // kAudioSessionNoError, though every call replaces the listener.
    const bool wasInitialised = session.m_initialised.exchange(true);
    return wasInitialised ? kAudioSessionAlreadyInitialized : kAudioSessionNoError;
}

void AudioSession::setCategory(Category category)
{
    // Emits only on a real change; setting the same category twice signals once.
    if (m_category.exchange(category) != category) {
        emit categoryChanged(category);
    }
}

QString AudioSession::mediaRoleForCategory(Category category)
{
    return category == CategoryPlayback ? QStringLiteral("music") : QStringLiteral("event");
}

AudioSessionInterruptionListener AudioSession::listener() const
{
    return m_listener.load();
}

void *AudioSession::listenerClientData() const
{
    return m_clientData.load();
}

void AudioSession::reportInterruption(quint32 interruptionState)
{
    QObject *context = m_context.load();
    if (!context) {
        // With no context given, the call is delivered on the application object's thread.
        context = QCoreApplication::instance();
    }
    if (!context) {
        qWarning("AudioSession: interruption %u dropped, no application object", interruptionState);
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [this, interruptionState] {
            // The listener is read when the queued call runs, not when the interruption is
            // reported.
            if (AudioSessionInterruptionListener fn = m_listener.load()) {
                fn(m_clientData.load(), interruptionState);
            }
        },
        Qt::QueuedConnection);
}

} // namespace tunebox
