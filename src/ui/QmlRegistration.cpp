#include "ui/QmlRegistration.h"

#include "ui/DrawingUtils.h"
#include "ui/QmlTypes.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QLocale>
#include <QQmlEngine>
#include <QtDebug>
#include <QTranslator>

namespace tunebox {

namespace {

// A process-wide object handed to an engine as a singleton: the engine must not delete it.
template <typename T> T *keptByTheProcess(T &object)
{
    QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
    return &object;
}

} // namespace

Connectivity *ConnectivityForQml::create(QQmlEngine *, QJSEngine *)
{
    return keptByTheProcess(Connectivity::instance());
}

NetworkActivityIndicator *NetworkActivityForQml::create(QQmlEngine *, QJSEngine *)
{
    return keptByTheProcess(NetworkActivityIndicator::instance());
}

void registerQmlTypes(QQmlEngine &engine)
{
    // The module's qmldir is qrc:/Tunebox/qmldir: with the resources' root among the import
    // paths, "import Tunebox" finds the views as well from QML outside their folder.
    engine.addImportPath(QStringLiteral("qrc:/"));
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
