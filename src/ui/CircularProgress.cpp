/*
 * Forwards one download's progress to QML and relays its two change signals. Both reads give 0
 * when no source was given, or when the QPointer has gone null because the source was destroyed.
 */
#include "ui/CircularProgress.h"

#include "offline/DownloadProgress.h"

namespace tunebox {

CircularProgress::CircularProgress(DownloadProgress *source, QObject *parent)
    : QObject(parent), m_source(source)
{
    if (source) {
        connect(source, &DownloadProgress::progressChanged, this,
                &CircularProgress::progressChanged);
        connect(source, &DownloadProgress::displayedProgressChanged, this,
                &CircularProgress::displayedProgressChanged);
    }
}

qreal CircularProgress::progress() const
{
    return m_source ? m_source->progress() : 0;
}

qreal CircularProgress::displayedProgress() const
{
    return m_source ? m_source->displayedProgress() : 0;
}

} // namespace tunebox
