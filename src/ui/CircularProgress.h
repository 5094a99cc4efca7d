#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace tunebox {

class DownloadProgress;

// What the track cell draws while a download runs: a ring filled clockwise from 0 to 1, with
// its frame and colours. It shows the progress of one transfer (offline/DownloadProgress) and
// follows it; a new one is made for every transfer, so each starts at 0. Once the transfer's
// progress is gone it reads 0.
//
// Main thread only. The list view that hands it to its cells owns it; the save queue owns the
// progress it shows.
class CircularProgress : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qreal displayedProgress READ displayedProgress NOTIFY displayedProgressChanged)
    Q_PROPERTY(QRectF frame READ frame CONSTANT)
    Q_PROPERTY(bool roundedCorners READ roundedCorners CONSTANT)
    Q_PROPERTY(qreal thicknessRatio READ thicknessRatio CONSTANT)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
    Q_PROPERTY(QColor trackTintColor READ trackTintColor CONSTANT)
    Q_PROPERTY(QColor progressTintColor READ progressTintColor CONSTANT)

public:
    explicit CircularProgress(DownloadProgress *source, QObject *parent = nullptr);

    qreal progress() const;
    qreal displayedProgress() const;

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
    QPointer<DownloadProgress> m_source;
};

} // namespace tunebox
