// Reaching drawn Qt Quick items from a test: by object name through the item tree (list
// delegates have no object parent, so QObject::findChild misses them), and their centre.
#pragma once

#include <QPoint>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>

#include <memory>

namespace testsupport {

// The first visible item under root (root included) with that object name, or null.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name && root->isVisible()) {
        return root;
    }
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The item's centre in window coordinates, where a click on it lands.
inline QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A 320 x 568 window holding one track list view (its "view" property), made in the views'
// folder so that it finds FullListTableView. Null, with the reason in error, if it cannot be made.
inline std::unique_ptr<QObject> makeTrackListWindow(QQmlEngine &engine, QString *error)
{
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            width: 320; height: 568; visible: true; color: "white"
            property alias view: listView
            FullListTableView { id: listView; anchors.fill: parent }
        })",
                      QUrl(QStringLiteral("qrc:/Tunebox/test.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root && error) {
        *error = component.errorString();
    }
    return root;
}

} // namespace testsupport
