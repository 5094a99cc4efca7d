#include "app/WindowGeometry.h"

#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace tunebox {

namespace {

const QString KeyWidth = QStringLiteral("window/width");
const QString KeyHeight = QStringLiteral("window/height");
const QString KeyX = QStringLiteral("window/x");
const QString KeyY = QStringLiteral("window/y");
const QString KeyMaximized = QStringLiteral("window/maximized");

// A kept integer: absent is nullopt quietly, anything but a whole number is nullopt with a log.
std::optional<int> keptInteger(const Preferences &preferences, const QString &key, bool *broken)
{
    const QVariant value = preferences.objectForKey(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    if (!ok) {
        qWarning("Window geometry: the kept %s is not a whole number (%s); not used",
                 qPrintable(key), qPrintable(value.toString().left(40)));
        *broken = true;
        return std::nullopt;
    }
    return number;
}

} // namespace

QRect WindowGeometry::defaultGeometry(const QRect &available)
{
    // The narrow layout's size, except on a tall (desktop) screen: nine by sixteen there, most
    // of its height.
    QSize size = MinimumSize;
    if (available.height() >= DesktopHeight) {
        const int height = std::min(available.height() * 85 / 100, 900);
        size = QSize(std::min(available.width(), height * 9 / 16), height).expandedTo(MinimumSize);
    }
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(available.center());
    // A screen smaller than the window: its top left corner stays in sight.
    rect.moveTopLeft(
        QPoint(std::max(rect.left(), available.left()), std::max(rect.top(), available.top())));
    return rect;
}

bool WindowGeometry::platformPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

WindowGeometry::Placement WindowGeometry::restoredPlacement(const Preferences &preferences,
                                                            const QList<QRect> &availableAreas,
                                                            bool canPosition)
{
    const QRect primary = availableAreas.value(0, QRect(QPoint(0, 0), MinimumSize));
    const QRect fallback = defaultGeometry(primary);
    Placement placement;
    placement.size = fallback.size();
    placement.position = fallback.topLeft();
    placement.hasPosition = canPosition;
    placement.maximized = preferences.boolForKey(KeyMaximized);

    bool broken = false;
    const std::optional<int> width = keptInteger(preferences, KeyWidth, &broken);
    const std::optional<int> height = keptInteger(preferences, KeyHeight, &broken);
    if (!width || !height) {
        return placement; // a first start, or a size that cannot be read
    }
    if (*width <= 0 || *height <= 0) {
        qWarning("Window geometry: the kept size %dx%d is empty; not used", *width, *height);
        return placement;
    }
    // Within the largest screen, and never below the narrow layout's size.
    QSize largest = primary.size();
    for (const QRect &area : availableAreas) {
        largest = largest.expandedTo(area.size());
    }
    QSize size(std::min(*width, largest.width()), std::min(*height, largest.height()));
    size = size.expandedTo(MinimumSize);
    placement.size = size;
    QRect centred(QPoint(0, 0), size);
    centred.moveCenter(primary.center());
    placement.position =
        QPoint(std::max(centred.left(), primary.left()), std::max(centred.top(), primary.top()));

    const std::optional<int> x = keptInteger(preferences, KeyX, &broken);
    const std::optional<int> y = keptInteger(preferences, KeyY, &broken);
    if (!canPosition || !x || !y) {
        return placement;
    }
    // The kept place is used when enough of the window lies on a screen to take hold of it.
    const QRect kept(QPoint(*x, *y), size);
    const bool reachable =
        std::any_of(availableAreas.begin(), availableAreas.end(), [&kept](const QRect &area) {
            const QRect shared = area.intersected(kept);
            return shared.width() >= std::min(100, kept.width()) && shared.height() >= 40 &&
                   kept.top() >= area.top() - 10 && kept.top() < area.bottom() - 20;
        });
    if (!reachable) {
        qWarning("Window geometry: the kept place %d,%d is off every screen; the window is "
                 "centred",
                 *x, *y);
        return placement;
    }
    placement.position = kept.topLeft();
    return placement;
}

WindowGeometry *WindowGeometry::keep(QWindow *window, Preferences &preferences)
{
    if (!window) {
        return nullptr;
    }
    QList<QRect> areas;
    if (QScreen *primary = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        areas << primary->availableGeometry();
    }
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!areas.contains(screen->availableGeometry())) {
            areas << screen->availableGeometry();
        }
    }
    const Placement placement = restoredPlacement(preferences, areas, platformPlacesWindows());
    window->resize(placement.size);
    if (placement.hasPosition) {
        window->setFramePosition(placement.position);
    }
    auto *keeper = new WindowGeometry(window, preferences);
    keeper->m_normalSize = placement.size;
    keeper->m_normalPosition = placement.position;
    keeper->m_hasNormal = true;
    if (placement.maximized) {
        // Through the window's own visibility, which a QML window applies as it is shown (a
        // state set before would be reset to the platform's default there).
        window->setProperty("visibility", QWindow::Maximized);
    }
    return keeper;
}

WindowGeometry::WindowGeometry(QWindow *window, Preferences &preferences)
    : QObject(window), m_window(window), m_preferences(preferences)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(SaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowGeometry::save);
    connect(window, &QWindow::widthChanged, this, &WindowGeometry::noteChange);
    connect(window, &QWindow::heightChanged, this, &WindowGeometry::noteChange);
    connect(window, &QWindow::xChanged, this, &WindowGeometry::noteChange);
    connect(window, &QWindow::yChanged, this, &WindowGeometry::noteChange);
    connect(window, &QWindow::windowStateChanged, this, &WindowGeometry::noteChange);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_saveTimer.isActive()) {
            save();
        }
    });
}

void WindowGeometry::noteChange()
{
    if (!m_window || !m_window->isVisible()) {
        return; // the placement of a start, or a window going away
    }
    m_saveTimer.start(); // once the window rests: its state and size change in either order
}

void WindowGeometry::save()
{
    m_saveTimer.stop();
    if (!m_window) {
        return;
    }
    const Qt::WindowStates states = m_window->windowStates();
    if (states & (Qt::WindowMinimized | Qt::WindowFullScreen)) {
        return; // not a state to open in; the last normal or maximised one stays
    }
    // The normal geometry is taken when the window is in it: a maximised window keeps the
    // size it comes back to.
    if (states == Qt::WindowNoState && m_window->isVisible()) {
        m_normalSize = m_window->size();
        m_normalPosition = m_window->framePosition();
        m_hasNormal = true;
    }
    m_preferences.setBool(KeyMaximized, (states & Qt::WindowMaximized) != 0);
    if (m_hasNormal) {
        m_preferences.setInteger(KeyWidth, m_normalSize.width());
        m_preferences.setInteger(KeyHeight, m_normalSize.height());
        if (platformPlacesWindows()) {
            m_preferences.setInteger(KeyX, m_normalPosition.x());
            m_preferences.setInteger(KeyY, m_normalPosition.y());
        }
    }
    m_preferences.synchronize();
}

} // namespace tunebox
