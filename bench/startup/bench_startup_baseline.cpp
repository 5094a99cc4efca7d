// The cold-start baseline: a bare Qt Quick window with one ListView of 10,000 strings, marking
// its first frame with rows the way the application does (TUNEBOX_BENCH_MARK_FIRST_ROWS).
// Started by bench_cold_start; links Qt Quick only.
#include "platform/FirstRowsMark.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStringListModel>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStringList rows;
    rows.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        rows << QStringLiteral("Artist %1 - Track title number %1").arg(i);
    }
    QStringListModel model(rows);
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("rowModel"), &model);
    engine.loadData(R"(
import QtQuick
Window {
    width: 320; height: 568; visible: true
    ListView {
        anchors.fill: parent
        model: rowModel
        delegate: Text {
            objectName: "row" + index
            width: ListView.view.width; height: 44
            verticalAlignment: Text.AlignVCenter
            text: display
        }
    }
})");
    auto *window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        return 1;
    }
    tunebox::markFirstRowsFrame(window, QStringLiteral("row"));
    return app.exec();
}
