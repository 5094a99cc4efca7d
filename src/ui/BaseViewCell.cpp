/*
 * Works out what a track row's accessory shows from the download state, the region gate, a failure
 * flag and row selection. Each setter emits accessoryChanged only on a real change. The image
 * getters derive a normal, highlighted or selected image name and turn it into a resource path.
 * Image sizes are read from the SVG resources once per name and cached process-wide.
 */
#include "ui/BaseViewCell.h"

#include "catalogue/Audio.h"
#include "platform/RegionGate.h"

#include <QHash>
#include <QImageReader>
#include <QMutex>

namespace tunebox {

// The region gate is read once at construction; later changes reach the cell only through
// setRegionOpen.
BaseViewCell::BaseViewCell(QObject *parent) : QObject(parent), m_regionOpen(RegionGate::isOpen()) {}

void BaseViewCell::setState(int state)
{
    if (state != m_state) {
        m_state = state;
        emit accessoryChanged();
    }
}

void BaseViewCell::setRegionOpen(bool open)
{
    if (open != m_regionOpen) {
        m_regionOpen = open;
        emit accessoryChanged();
    }
}

void BaseViewCell::setFailed(bool failed)
{
    if (failed != m_failed) {
        m_failed = failed;
        emit accessoryChanged();
    }
}

void BaseViewCell::setSelected(bool selected)
{
    if (selected != m_selected) {
        m_selected = selected;
        emit accessoryChanged();
    }
}

BaseViewCell::Accessory BaseViewCell::accessory() const
{
    if (m_state == NoTrack) {
        return NoAccessory;
    }
    // The running download shows whatever the region; the buttons only inside the gate.
    if (m_state == int(AudioState::Saving)) {
        return ProgressAccessory;
    }
    return m_regionOpen ? ButtonAccessory : NoAccessory;
}

QString BaseViewCell::normalImageName(int state)
{
    switch (state) {
    case int(AudioState::None):
        return QStringLiteral("download");
    case int(AudioState::Queued):
        return QStringLiteral("queued");
    case int(AudioState::Saving):
        return QStringLiteral("download_progress");
    case int(AudioState::Saved):
        return QStringLiteral("success");
    // Any other state has no image, which imagePath turns into an empty path and imageSizeOf into
    // a zero size.
    default:
        return {};
    }
}

QString BaseViewCell::highlightedImageName(int state)
{
    switch (state) {
    case int(AudioState::None):
        return QStringLiteral("download");
    case int(AudioState::Queued):
    case int(AudioState::Saving):
        return QStringLiteral("queue_highlight");
    case int(AudioState::Saved):
        return QStringLiteral("success_highlight");
    default:
        return {};
    }
}

QString BaseViewCell::selectedImageName(const QString &name)
{
    // The accent-coloured images vanish on the accent colour of a selected row.
    if (name == QLatin1String("download")) {
        return QStringLiteral("download_selected");
    }
    if (name == QLatin1String("download_progress")) {
        return QStringLiteral("download_progress_selected");
    }
    if (name == QLatin1String("queued")) {
        return QStringLiteral("queued_selected");
    }
    if (name == QLatin1String("success")) {
        return QStringLiteral("success_selected");
    }
    return name;
}

static QString imagePath(const QString &name)
{
    return name.isEmpty() ? QString() : QStringLiteral("qrc:/images/%1.svg").arg(name);
}

QString BaseViewCell::normalImage() const
{
    const QString name = showsFailure() ? failedImageName() : normalImageName(m_state);
    // Selection is applied after the failure choice, so a failure image name is only replaced if
    // it matches one of the four mapped names.
    return imagePath(m_selected ? selectedImageName(name) : name);
}

QString BaseViewCell::highlightedImage() const
{
    if (showsFailure()) {
        return imagePath(failedHighlightedImageName());
    }
    if (m_selected && m_state == int(AudioState::None)) {
        // The download button pressed on a selected row: a light disc behind the arrow.
        return imagePath(QStringLiteral("download_selected_highlight"));
    }
    return imagePath(highlightedImageName(m_state));
}

QSizeF BaseViewCell::imageSizeOf(const QString &name)
{
    if (name.isEmpty()) {
        return {0, 0};
    }
    static QMutex mutex;
    static QHash<QString, QSizeF> sizes;
    // One lock guards the shared cache, so rows on different threads can ask for sizes at once; an
    // unreadable image is stored as 0×0, so it warns only once.
    QMutexLocker lock(&mutex);
    auto it = sizes.constFind(name);
    if (it == sizes.cend()) {
        // Read through the Qt resource path, while the images handed to QML use the qrc: URL form
        // of the same files.
        QImageReader reader(QStringLiteral(":/images/%1.svg").arg(name));
        const QSize size = reader.size();
        if (!size.isValid()) {
            qWarning("Image %s: size not readable (%s)", qPrintable(name),
                     qPrintable(reader.errorString()));
        }
        it = sizes.insert(name, size.isValid() ? QSizeF(size) : QSizeF(0, 0));
    }
    return *it;
}

QSizeF BaseViewCell::imageSize() const
{
    // Measured from the unselected name, so selection does not change the reported size.
    return imageSizeOf(showsFailure() ? failedImageName() : normalImageName(m_state));
}

} // namespace tunebox
