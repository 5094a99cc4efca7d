#pragma once

#include <QObject>

class QVariantAnimation;

namespace tunebox {

// The progress of the running download, as the save queue drives it: progress is the value
// last set, from 0 to 1; displayedProgress follows it, animated when asked. A new one is made
// for every transfer, so each starts at 0. Main thread only; the save queue owns it.
// ui/CircularProgress draws it as a ring.
class DownloadProgress : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qreal displayedProgress READ displayedProgress NOTIFY displayedProgressChanged)

public:
    static constexpr int AnimationMs = 200;

    explicit DownloadProgress(QObject *parent = nullptr);

    qreal progress() const { return m_progress; }
    qreal displayedProgress() const { return m_displayed; }
    // Clamped to 0..1; a value that is not a number leaves the progress as it is.
    void setProgress(qreal progress, bool animated);

signals:
    void progressChanged(qreal progress);
    void displayedProgressChanged(qreal progress);

private:
    void setDisplayed(qreal value);

    qreal m_progress = 0;
    qreal m_displayed = 0;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace tunebox
