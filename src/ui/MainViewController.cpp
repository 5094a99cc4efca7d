#include "ui/MainViewController.h"

#include <QtDebug>

namespace tunebox {

MainViewController::MainViewController(QObject *parent)
    : ViewController(QUrl(QStringLiteral("qrc:/qml/MainViewController.qml")), parent)
{
    setTitle(qtTrId("ALL"));
}

void MainViewController::needAudioToPlay(bool)
{
    qDebug("MainViewController: no track list yet; next track ignored");
}

void MainViewController::needPrevToPlay(bool)
{
    qDebug("MainViewController: no track list yet; previous track ignored");
}

void MainViewController::playerDidPlayOrPause()
{
    qDebug("MainViewController: no player yet; play/pause ignored");
}

void MainViewController::stop() {}

} // namespace tunebox
