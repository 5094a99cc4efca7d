#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>

class QVariantAnimation;

namespace tunebox {

// What the track cell draws while a download runs: a ring filled clockwise from 0 to 1.
// progress is the value last set; displayedProgress follows it, animated when asked.
// A new one is made for every transfer, so each starts at 0. Main thread only.
class CircularProgress : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qreal displayedProgress READ displayedProgress NOTIFY displayedProgressChanged)
    Q_PROPERTY(QRectF frame READ frame CONSTANT)
    Q_PROPERTY(bool roundedCorners READ roundedCorners CONSTANT)
    Q_PROPERTY(qreal thicknessRatio READ thicknessRatio CONSTANT)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
    Q_PROPERTY(QColor trackTintColor READ trackTintColor CONSTANT)
    Q_PROPERTY(QColor progressTintColor READ progressTintColor CONSTANT)

public:
    static constexpr int AnimationMs = 200;

    explicit CircularProgress(QObject *parent = nullptr);

    qreal progress() const { return m_progress; }
    qreal displayedProgress() const { return m_displayed; }
    // Clamped to 0..1; a value that is not a number leaves the progress as it is.
    void setProgress(qreal progress, bool animated);

    QRectF frame() const { return {0, 0, 29, 29}; }
    bool roundedCorners() const { return false; }
    qreal thicknessRatio() const { return 0.15; }
    QColor backgroundColor() const { return Qt::transparent; }
    QColor trackTintColor() const { return Qt::transparent; }
    QColor progressTintColor() const
    {
        return QColor::fromRgbF(0.8901961f, 0.8901961f, 0.8901961f, 1);
    }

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
