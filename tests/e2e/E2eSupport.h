// What the whole-app tests share: the screenshots they leave for people to look at, and the
// demo server's login and grant pages filled in through the page itself.
#pragma once

#include "platform/Config.h"
#include "session/UserLogic.h"

#include "demoserver/DemoServer.h"

#include "ProcessTree.h"
#include "QuickItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMultiHash>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include <memory>

namespace testsupport {

// Folder of the screenshots: "screenshots" beside the test's working directory.
inline QString screenshotFolder()
{
    const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Saves what the window shows now as <folder>/<name>.png, once the last slide has settled.
inline bool saveScreenshot(QQuickWindow *window, const QString &name)
{
    QTest::qWait(400); // the picture is for people to look at, not a condition
    const QImage image = window->grabWindow();
    return !image.isNull() &&
           image.save(screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The script a person's typing amounts to on the login page: the demo account, then "Log in".
inline QString loginScript(const demo::DemoOptions &options)
{
    return QStringLiteral("document.getElementById('email').value = '%1';"
                          "document.getElementById('pass').value = '%2';"
                          "document.getElementById('login').click();")
        .arg(options.login, options.password);
}

// A click on a button of the grant page ("allow" or "deny").
inline QString pressScript(const char *buttonId)
{
    return QStringLiteral("document.getElementById('%1').click();").arg(QLatin1String(buttonId));
}

// The sign-in page with this title once it is shown and has loaded; null before.
inline QObject *shownSignInPage(QQuickWindow *window, const QString &title)
{
    const QList<QObject *> views = window->findChildren<QObject *>(QStringLiteral("webAuthView"));
    for (QObject *view : views) {
        if (view->property("visible").toBool() && view->property("title").toString() == title &&
            !view->property("loading").toBool()) {
            return view;
        }
    }
    return nullptr;
}

// Signs in through the demo server's pages as a user does: the login form, then "allow".
// False when a page did not come.
inline bool signInThroughThePages(QQuickWindow *window, const demo::DemoOptions &options)
{
    const QString login = QStringLiteral("Tunebox demo: log in");
    const QString allow = QStringLiteral("Tunebox demo: allow access");
    if (!QTest::qWaitFor([&] { return shownSignInPage(window, login) != nullptr; }, 20000)) {
        return false;
    }
    QMetaObject::invokeMethod(shownSignInPage(window, login), "runJavaScript",
                              Q_ARG(QString, loginScript(options)));
    if (!QTest::qWaitFor([&] { return shownSignInPage(window, allow) != nullptr; }, 20000)) {
        return false;
    }
    QMetaObject::invokeMethod(shownSignInPage(window, allow), "runJavaScript",
                              Q_ARG(QString, pressScript("allow")));
    return true;
}

// A popup of the window (a dialog, a menu) by object name; a popup is no item itself.
inline QObject *findPopup(QQuickWindow *window, const QString &name)
{
    return window->findChild<QObject *>(name);
}

// Signs out as a person does, on the drawn screens: the main screen's settings button, the
// settings screen's sign-out button, then the confirmation dialog's OK, each clicked where it is
// drawn once it is there. Empty when every step was taken, else the step that could not be.
inline QString signOutThroughSettings(QQuickWindow *window)
{
    auto find = [window](const char *name) {
        return findItem(window->contentItem(), QLatin1String(name));
    };
    // A screen takes clicks once its push has ended and it is wholly drawn.
    auto ready = [&](const char *name) {
        QQuickItem *stack = find("navigationStack");
        QQuickItem *item = find(name);
        return stack && !stack->property("busy").toBool() && item && item->isEnabled() &&
               item->opacity() == 1.0;
    };
    auto click = [&](const char *name) {
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(find(name)));
    };
    if (!QTest::qWaitFor([&] { return ready("settingsButton"); }, 10000)) {
        return QStringLiteral("no settings button on the main screen");
    }
    click("settingsButton");
    if (!QTest::qWaitFor([&] { return ready("settingButton_SETTINGS_LOGOUT"); }, 10000)) {
        return QStringLiteral("the settings screen with its sign-out button did not come");
    }
    click("settingButton_SETTINGS_LOGOUT");
    auto dialogOpen = [&] {
        QObject *dialog = findPopup(window, QStringLiteral("logoutDialog"));
        return dialog && dialog->property("opened").toBool() && find("logoutConfirm");
    };
    if (!QTest::qWaitFor(dialogOpen, 10000)) {
        return QStringLiteral("the sign-out button asked for no confirmation");
    }
    click("logoutConfirm");
    if (!QTest::qWaitFor(
            [&] {
                return !findPopup(window, QStringLiteral("logoutDialog"))
                            ->property("visible")
                            .toBool();
            },
            10000)) {
        return QStringLiteral("the confirmation dialog stayed open");
    }
    return {};
}

// Starts the demo server, points the app at it and signs its user in, as an earlier run would
// have left the home (TUNEBOX_HOME must be set already). Null when the server did not start.
inline std::unique_ptr<demo::DemoServer> startSignedInDemo(const demo::DemoOptions &options)
{
    auto server = std::make_unique<demo::DemoServer>(options);
    if (!server->start()) {
        return nullptr;
    }
    tunebox::Config config = tunebox::Config::defaults();
    config.oauthBase = server->baseUrl();
    config.apiBase = server->baseUrl();
    tunebox::Config::setCurrent(config);
    const demo::DemoSession session = server->grantSession();
    tunebox::UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                                       session.user_id);
    return server;
}

// Every console line of the process from install() on, still printed as before, for the
// checks that nothing secret was written there.
class ConsoleCapture
{
public:
    static void install() { previous() = qInstallMessageHandler(&keep); }
    static QStringList lines()
    {
        QMutexLocker lock(&mutex());
        return kept();
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &kept()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        {
            QMutexLocker lock(&mutex());
            kept().append(text);
        }
        if (previous()) {
            previous()(type, context, text);
        }
    }
};

} // namespace testsupport
