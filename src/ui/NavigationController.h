#pragma once

#include "ui/ViewController.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tunebox {

// The window's one navigation stack. A hidden, empty screen stays at the bottom, below the
// screen that everyone else sees as the root, so that the root can be replaced with the
// ordinary push animation and without a back button leading to the screen it replaced.
//
// The stack holds the screens; its QML view (a StackView in Main.qml) mirrors each change from
// the signals, with the animation they ask for. Main thread only. Screens are not owned.
class NavigationController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(
        tunebox::ViewController *topViewController READ topViewController NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)

public:
    // Hides the back button of root and pushes it without animation.
    explicit NavigationController(ViewController *root, QObject *parent = nullptr);

    // The stack without its hidden root.
    QList<ViewController *> viewControllers() const;
    Q_INVOKABLE QObjectList screens() const; // the same, for the view
    ViewController *fakeRootViewController() const { return m_fakeRoot; }
    ViewController *topViewController() const;
    int depth() const { return int(viewControllers().size()); }

    Q_INVOKABLE void pushViewController(tunebox::ViewController *screen, bool animated);
    // Pops the top screen; the visible root stays. Returns the popped screen or null.
    Q_INVOKABLE tunebox::ViewController *popViewControllerAnimated(bool animated);
    // Pops back to the visible root and returns the screens removed.
    QList<ViewController *> popToRootViewControllerAnimated(bool animated);
    // Drops every screen above the hidden root without animation, then pushes the screen with
    // animation as the new visible root, its back button hidden. The screen may be the one
    // that already is the root: it is removed and pushed again.
    void setRootViewController(ViewController *screen);

signals:
    // For the view: one change of the stack each.
    void pushed(tunebox::ViewController *screen, bool animated);
    void poppedTo(int visibleDepth, bool animated);
    void rootReplaced(tunebox::ViewController *screen);
    void stackChanged();

private:
    void removeAbove(int platformDepth);

    ViewController *m_fakeRoot;
    QList<ViewController *> m_stack; // the platform's stack: hidden root first
};

} // namespace tunebox
