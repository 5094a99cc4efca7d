#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>

class QScreen;
class QWindow;

namespace tunebox {

class Preferences;

// Keeps the main window's size, its maximised state and, where the window system lets an
// application place its windows, its position across runs, in the preferences under the keys
// "window/width", "window/height", "window/x", "window/y" and "window/maximized".
//
// keep() runs once on the window made but not yet shown: it gives it the kept geometry, or the
// first start's one when nothing usable is kept, and from then on writes every settled change
// (and the last one at quit). A kept size below the narrow layout's 320 x 568 grows to it, one
// beyond the screen shrinks to it; a value that is no number, a size of 0 or less, or a
// position off every screen is not used (logged), and the window opens where a first start
// would.
class WindowGeometry : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize MinimumSize{320, 568};
    // A screen at least this tall (available height) is a desktop's: the first start opens
    // larger there.
    static constexpr int DesktopHeight = 900;
    // How long the window must rest before its geometry is written.
    static constexpr int SaveDelayMs = 400;

    // What a start opens with.
    struct Placement
    {
        QSize size;
        QPoint position; // the frame's top left; used when hasPosition
        bool hasPosition = false;
        bool maximized = false;
    };

    static WindowGeometry *keep(QWindow *window, Preferences &preferences);

    // The first start's geometry on a screen with this available area: MinimumSize, or on a
    // desktop's screen nine by sixteen over most of its height; centred.
    static QRect defaultGeometry(const QRect &available);
    // The kept placement checked against the screens' available areas (the first of them the
    // primary); the first start's placement when nothing usable is kept.
    static Placement restoredPlacement(const Preferences &preferences,
                                       const QList<QRect> &availableAreas, bool canPosition);
    // Whether the window system lets an application place its windows (not on Wayland).
    static bool platformPlacesWindows();

    // Writes the window's geometry now.
    void save();

private:
    WindowGeometry(QWindow *window, Preferences &preferences);
    void noteChange();

    QPointer<QWindow> m_window;
    Preferences &m_preferences;
    QTimer m_saveTimer;
    QSize m_normalSize;      // the size out of the maximised state, last seen
    QPoint m_normalPosition; // its frame position
    bool m_hasNormal = false;
};

} // namespace tunebox
