/*
 * Keeps a download's progress in 0..1 and a displayed value that reaches it either at once or
 * through a 200 ms animation. setProgress changes both, and setDisplayed is the only place where
 * displayedProgress changes and is signalled.
 */
#include "offline/DownloadProgress.h"

#include <QVariantAnimation>

#include <cmath>

namespace tunebox {

DownloadProgress::DownloadProgress(QObject *parent) : QObject(parent) {}

void DownloadProgress::setProgress(qreal progress, bool animated)
{
    if (std::isnan(progress)) {
        return;
    }
    progress = std::clamp<qreal>(progress, 0, 1);
    if (progress != m_progress) {
        m_progress = progress;
        emit progressChanged(m_progress);
    }
    if (!animated) {
        if (m_animation) {
            m_animation->stop();
        }
        setDisplayed(progress);
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(AnimationMs);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &v) { setDisplayed(v.toReal()); });
    }
    m_animation->stop();
    // The animation starts from the displayed value, not the old progress, so a new target takes
    // over mid-run: displayed 0.3 heading to 0.5, then a new target of 0.8, runs from 0.3 to 0.8.
    m_animation->setStartValue(m_displayed);
    m_animation->setEndValue(progress);
    m_animation->start();
}

void DownloadProgress::setDisplayed(qreal value)
{
    if (value != m_displayed) {
        m_displayed = value;
        emit displayedProgressChanged(m_displayed);
    }
}

} // namespace tunebox
