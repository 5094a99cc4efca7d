/*
 * Holds a screen's title, back-button flag and owning stack; each setter emits its change signal
 * only when the value really differs, so repeated equal assignments do not re-run QML bindings.
 */
#include "ui/ViewController.h"

#include "ui/NavigationController.h"

namespace tunebox {

ViewController::ViewController(QUrl viewSource, QObject *parent)
    : QObject(parent), m_viewSource(std::move(viewSource))
{}

void ViewController::setTitle(const QString &title)
{
    if (m_title != title) {
        m_title = title;
        emit titleChanged();
    }
}

void ViewController::setHidesBackButton(bool hides)
{
    if (m_hidesBackButton != hides) {
        m_hidesBackButton = hides;
        emit hidesBackButtonChanged();
    }
}

NavigationController *ViewController::navigationController() const
{
    return m_navigationController;
}

void ViewController::setNavigationController(NavigationController *navigation)
{
    // Kept in a QPointer, so the getter returns null once the stack is destroyed.
    m_navigationController = navigation;
}

} // namespace tunebox
