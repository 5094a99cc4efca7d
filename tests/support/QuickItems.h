// Reaching drawn Qt Quick items from a test: by object name through the item tree (list
// delegates have no object parent, so QObject::findChild misses them), and their centre.
#pragma once

#include <QPoint>
#include <QQuickItem>
#include <QString>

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

} // namespace testsupport
