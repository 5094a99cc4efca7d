#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

namespace tunebox {

class NavigationController;

// A screen: the C++ half that holds its state and decisions. Its QML view (viewSource) is made
// by the navigation stack each time the screen is pushed, reads the controller through its
// "controller" property and reports its lifecycle back: loadView just before the view is made
// (for what the view needs and only it needs), viewDidLoad when built, viewDidAppear
// when its push transition has ended, viewDidDisappear when another screen covers it or it
// leaves the stack.
class ViewController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool hidesBackButton READ hidesBackButton NOTIFY hidesBackButtonChanged)
    Q_PROPERTY(QUrl viewSource READ viewSource CONSTANT)

public:
    explicit ViewController(QUrl viewSource = {}, QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // The back button of the bar while this screen is on top.
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides);
    QUrl viewSource() const { return m_viewSource; }

    // The stack this screen is on, or null.
    NavigationController *navigationController() const;
    void setNavigationController(NavigationController *navigation);

    Q_INVOKABLE virtual void loadView() {}
    Q_INVOKABLE virtual void viewDidLoad() {}
    Q_INVOKABLE virtual void viewDidAppear() {}
    Q_INVOKABLE virtual void viewDidDisappear() {}

signals:
    void titleChanged();
    void hidesBackButtonChanged();

private:
    const QUrl m_viewSource;
    QString m_title;
    bool m_hidesBackButton = false;
    QPointer<NavigationController> m_navigationController;
};

} // namespace tunebox
