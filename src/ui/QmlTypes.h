#pragma once

#include "api/Connectivity.h"
#include "api/NetworkActivityIndicator.h"
#include "catalogue/Audio.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace tunebox {

// The QML names, in module "Tunebox", of the types the views use from the layers below ui/
// (which know nothing of QML). The QML type compiler reads these declarations at build time;
// the types of ui/ carry their names in their own headers. The compiler takes names as
// written: the foreign types here, base classes and the types of properties are written with
// their namespace, so that the tools see the whole type.

// Connectivity.online: the process's one instance, in every engine.
struct ConnectivityForQml
{
    Q_GADGET
    QML_FOREIGN(tunebox::Connectivity)
    QML_NAMED_ELEMENT(Connectivity)
    QML_SINGLETON

public:
    static Connectivity *create(QQmlEngine *, QJSEngine *);
};

// NetworkActivity.visible: the process's one indicator, in every engine.
struct NetworkActivityForQml
{
    Q_GADGET
    QML_FOREIGN(tunebox::NetworkActivityIndicator)
    QML_NAMED_ELEMENT(NetworkActivity)
    QML_SINGLETON

public:
    static NetworkActivityIndicator *create(QQmlEngine *, QJSEngine *);
};

// DownloadState.None, .Queued, .Saving, .Saved: a track's download state.
namespace DownloadStateForQml {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tunebox::DownloadStates)
QML_NAMED_ELEMENT(DownloadState)
} // namespace DownloadStateForQml

} // namespace tunebox
