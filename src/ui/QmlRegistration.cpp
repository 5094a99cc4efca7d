#include "ui/QmlRegistration.h"

#include "api/Connectivity.h"
#include "api/NetworkActivityIndicator.h"
#include "catalogue/Audio.h"
#include "ui/AlbumListModel.h"
#include "ui/AlbumViewController.h"
#include "ui/BaseViewCell.h"
#include "ui/BaseViewList.h"
#include "ui/CircularProgress.h"
#include "ui/DrawingUtils.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/NavigationController.h"
#include "ui/PlayerView.h"
#include "ui/SectionListModel.h"
#include "ui/SettingsController.h"
#include "ui/ThemePalette.h"
#include "ui/TrackListModel.h"
#include "ui/ViewController.h"
#include "ui/WebAuthViewController.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QtDebug>
#include <QTranslator>

namespace tunebox {

void registerQmlTypes(QQmlEngine &engine)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        static ThemePalette palette;
        qmlRegisterSingletonInstance("Tunebox", 1, 0, "ThemePalette", &palette);
        qmlRegisterSingletonInstance("Tunebox", 1, 0, "NetworkActivity",
                                     &NetworkActivityIndicator::instance());
        qmlRegisterSingletonInstance("Tunebox", 1, 0, "Connectivity", &Connectivity::instance());
        qmlRegisterType<HitTestArea>("Tunebox", 1, 0, "HitTestArea");
        const QString made = QStringLiteral("made by the application");
        qmlRegisterUncreatableType<ViewController>("Tunebox", 1, 0, "ViewController", made);
        qmlRegisterUncreatableType<NavigationController>("Tunebox", 1, 0, "NavigationController",
                                                         made);
        qmlRegisterUncreatableType<WebAuthViewController>("Tunebox", 1, 0, "WebAuthViewController",
                                                          made);
        qmlRegisterUncreatableType<SettingsController>("Tunebox", 1, 0, "SettingsController", made);
        qmlRegisterUncreatableType<SettingObject>("Tunebox", 1, 0, "SettingObject", made);
        qmlRegisterUncreatableType<AlbumViewController>("Tunebox", 1, 0, "AlbumViewController",
                                                        made);
        qmlRegisterUncreatableType<AlbumListModel>("Tunebox", 1, 0, "AlbumListModel", made);
        qmlRegisterUncreatableType<MainViewController>("Tunebox", 1, 0, "MainViewController", made);
        qmlRegisterUncreatableType<PlayerView>("Tunebox", 1, 0, "PlayerView", made);
        qmlRegisterType(QUrl(QStringLiteral("qrc:/Tunebox/ImageElement.qml")), "Tunebox", 1, 0,
                        "ImageElement");
        qmlRegisterType<BaseViewCell>("Tunebox", 1, 0, "BaseViewCellController");
        qmlRegisterUncreatableType<BaseViewList>("Tunebox", 1, 0, "BaseViewListController", made);
        qmlRegisterUncreatableType<FullListTableView>("Tunebox", 1, 0,
                                                      "FullListTableViewController", made);
        qmlRegisterUncreatableType<SectionListModel>("Tunebox", 1, 0, "SectionListModel", made);
        qmlRegisterUncreatableType<TrackListModel>("Tunebox", 1, 0, "TrackListModel", made);
        qmlRegisterUncreatableType<CircularProgress>("Tunebox", 1, 0, "CircularProgress", made);
        qmlRegisterUncreatableMetaObject(DownloadStates::staticMetaObject, "Tunebox", 1, 0,
                                         "DownloadState", QStringLiteral("an enumeration"));
    }
    engine.addImageProvider(QStringLiteral("solid"), new SolidColorImageProvider);
}

void installTranslations()
{
    static QTranslator *translator = nullptr;
    if (translator) {
        return;
    }
    translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QStringLiteral(":/i18n");
    if (!translator->load(QLocale::system(), QStringLiteral("tunebox"), QStringLiteral("_"),
                          folder) &&
        !translator->load(QStringLiteral("tunebox_en"), folder)) {
        qWarning("No translations found; screens show their text keys");
        return;
    }
    QCoreApplication::installTranslator(translator);
}

} // namespace tunebox
