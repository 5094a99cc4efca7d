// What the whole-app tests share: the screenshots they leave for people to look at, and the
// demo server's login and grant pages filled in through the page itself.
#pragma once

#include "demoserver/DemoServer.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QTest>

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

} // namespace testsupport
