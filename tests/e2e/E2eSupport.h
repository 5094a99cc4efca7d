// What the whole-app tests share: the screenshots they leave for people to look at, and the
// demo server's login and grant pages filled in through the page itself.
#pragma once

#include "app/UserLogic.h"
#include "platform/Config.h"

#include "demoserver/DemoServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMultiHash>
#include <QMutex>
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

// The web engine's helper processes (QtWebEngineProcess) below this process, at any depth.
inline int webEngineHelpers()
{
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children.insert(fields.at(1).toLongLong(), pid);
        }
    }
    QList<qint64> below = children.values(QCoreApplication::applicationPid());
    int helpers = 0;
    for (qsizetype i = 0; i < below.size(); ++i) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(below.at(i)));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QtWebEngineProc")) {
            ++helpers;
        }
        below += children.values(below.at(i));
    }
    return helpers;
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
