#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tunebox {

// The decisions of a row of a list (its QML view is BaseViewCell.qml): which accessory the
// track's download state gives, with which images, whether it takes taps, and whether the
// region gate lets it show. Album rows have no track (state NoTrack) and no accessory.
// QML name: BaseViewCellController, made by each BaseViewCell.qml row.
class BaseViewCell : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(BaseViewCellController)
    Q_PROPERTY(int state READ state WRITE setState NOTIFY accessoryChanged)
    Q_PROPERTY(bool regionOpen READ regionOpen WRITE setRegionOpen NOTIFY accessoryChanged)
    // The track's last download failed (the download queue's mark; the state is 0 then): the
    // button shows the failure and a tap retries.
    Q_PROPERTY(bool failed READ failed WRITE setFailed NOTIFY accessoryChanged)
    // The row is selected: drawn on the accent colour, so its images are the light ones.
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY accessoryChanged)
    Q_PROPERTY(Accessory accessory READ accessory NOTIFY accessoryChanged)
    Q_PROPERTY(QString normalImage READ normalImage NOTIFY accessoryChanged)
    Q_PROPERTY(QString highlightedImage READ highlightedImage NOTIFY accessoryChanged)
    Q_PROPERTY(QSizeF imageSize READ imageSize NOTIFY accessoryChanged)
    Q_PROPERTY(bool accessoryEnabled READ accessoryEnabled NOTIFY accessoryChanged)
    Q_PROPERTY(qreal hitTestInset READ hitTestInset CONSTANT)
    Q_PROPERTY(qreal progressSize READ progressSize CONSTANT)
    Q_PROPERTY(int fadeDuration READ fadeDuration CONSTANT)

public:
    enum Accessory {
        NoAccessory,
        ButtonAccessory,   // an image button (disabled except in state 0)
        ProgressAccessory, // the 29 by 29 ring of the running download with its image above
    };
    Q_ENUM(Accessory)
    static constexpr int NoTrack = -1;

    explicit BaseViewCell(QObject *parent = nullptr);

    int state() const { return m_state; }
    void setState(int state);
    // Initially RegionGate::isOpen().
    bool regionOpen() const { return m_regionOpen; }
    void setRegionOpen(bool open);
    bool failed() const { return m_failed; }
    void setFailed(bool failed);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);

    Accessory accessory() const;
    // Resource paths (qrc:/images/<name>.svg); empty for a button without images.
    QString normalImage() const;
    QString highlightedImage() const;
    // The normal image's size; 0 by 0 without one.
    QSizeF imageSize() const;
    bool accessoryEnabled() const { return m_state == 0; }

    // The accessory button's touch area reaches this far beyond it on every side.
    static qreal hitTestInset() { return -15; }
    static qreal progressSize() { return 29; }
    // The delete button's fade in and out.
    static int fadeDuration() { return 300; }

    // The image names of a state ("download", "queued", ...); empty for none.
    static QString normalImageName(int state);
    static QString highlightedImageName(int state);
    // The light image drawn instead of an accent-coloured one on a selected row, or the name
    // itself when it reads on the accent colour as it is.
    static QString selectedImageName(const QString &name);
    // The images of a track in state 0 whose download failed.
    static QString failedImageName() { return QStringLiteral("download_failed"); }
    static QString failedHighlightedImageName()
    {
        return QStringLiteral("download_failed_highlight");
    }
    // Size of one of our images, read once from its file.
    static QSizeF imageSizeOf(const QString &name);

signals:
    void accessoryChanged();

private:
    int m_state = NoTrack;
    bool m_regionOpen;
    bool m_failed = false;
    bool m_selected = false;

    bool showsFailure() const { return m_failed && m_state == 0; }
};

} // namespace tunebox
