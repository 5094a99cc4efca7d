/*
 * Keeps the window's screens in a list whose first entry is a hidden placeholder screen made here
 * and whose second entry is the visible root. Pushing, popping and replacing the root each change
 * that list and set or clear each screen's link back to this controller. Each change then emits
 * one signal describing it, followed by stackChanged, so the QML view can replay it. removeAbove
 * is the one path that shrinks the list.
 */
#include "ui/NavigationController.h"

#include "ui/ViewController.h"

#include <QtDebug>

namespace tunebox {

// The placeholder is parented to this controller, so it lives as long as the stack; it goes in
// first so that the root pushed next lands at index 1.
NavigationController::NavigationController(ViewController *root, QObject *parent)
    : QObject(parent), m_fakeRoot(new ViewController({}, this))
{
    m_stack.append(m_fakeRoot);
    root->setHidesBackButton(true);
    pushViewController(root, false);
}

QList<ViewController *> NavigationController::viewControllers() const
{
    if (m_stack.isEmpty()) {
        return m_stack;
    }
    return m_stack.mid(1);
}

QObjectList NavigationController::screens() const
{
    QObjectList list;
    for (ViewController *screen : viewControllers()) {
        list.append(screen);
    }
    return list;
}

ViewController *NavigationController::topViewController() const
{
    // A size of 1 means only the placeholder is left, and the placeholder is never reported as the
    // top.
    return m_stack.size() > 1 ? m_stack.last() : nullptr;
}

void NavigationController::pushViewController(ViewController *screen, bool animated)
{
    if (!screen || m_stack.contains(screen)) {
        qWarning("NavigationController: a screen that is missing or already on the stack is not "
                 "pushed");
        return;
    }
    screen->setNavigationController(this);
    m_stack.append(screen);
    emit pushed(screen, animated);
    emit stackChanged();
}

ViewController *NavigationController::popViewControllerAnimated(bool animated)
{
    // Two entries are the placeholder and the visible root, so there is nothing to pop.
    if (m_stack.size() <= 2) {
        return nullptr; // the visible root stays
    }
    ViewController *top = m_stack.last();
    // Keeping size - 1 entries removes exactly the last one; for example, 4 entries become 3 and
    // poppedTo reports a visible depth of 2.
    removeAbove(int(m_stack.size()) - 1);
    emit poppedTo(depth(), animated);
    emit stackChanged();
    return top;
}

QList<ViewController *> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.size() <= 2) {
        return {};
    }
    // Copied before removal: the entries from index 2 up are everything above the visible root.
    const QList<ViewController *> removed = m_stack.mid(2);
    removeAbove(2);
    emit poppedTo(depth(), animated);
    emit stackChanged();
    return removed;
}

void NavigationController::setRootViewController(ViewController *screen)
{
    if (!screen) {
        return;
    }
    screen->setHidesBackButton(true);
    // Keeping depth 1 leaves only the placeholder; if the screen was already the root, its link is
    // cleared here and set again just below.
    removeAbove(1);
    screen->setNavigationController(this);
    m_stack.append(screen);
    emit rootReplaced(screen);
    emit stackChanged();
}

void NavigationController::removeAbove(int platformDepth)
{
    while (m_stack.size() > platformDepth) {
        ViewController *screen = m_stack.takeLast();
        // A screen that still appears lower in the list keeps its link to this controller.
        if (!m_stack.contains(screen)) {
            screen->setNavigationController(nullptr);
        }
    }
}

} // namespace tunebox
