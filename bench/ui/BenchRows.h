// 100,000 track records like a large collection (Latin and Cyrillic names, HTML entities), the
// list logic that shows them, and the two windows the list benchmarks compare: the track list
// (FullListTableView.qml over its controller) and a plain ListView over a QStringListModel of
// the same texts behind a QSortFilterProxyModel.
#pragma once

#include "../support/BenchRecords.h"
#include "api/CryptoUtils.h"
#include "catalogue/BaseLogicController.h"
#include "ui/FullListTableView.h"
#include "ui/QmlRegistration.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QtTest>

#include <memory>

namespace bench {

using namespace tunebox;

class ListLogic : public BaseLogicController
{
public:
    bool search(const QString &text) override { return search(text, fullList()); }
    using BaseLogicController::search;

protected:
    AudioList composeList() const override { return filteredList(); }
};

// The texts the plain list shows: what a row of ours shows, "artist — title", decoded.
inline QStringList plainTexts(const AudioVector &rows)
{
    QStringList texts;
    texts.reserve(rows.size());
    for (const AudioPtr &a : rows) {
        texts << CryptoUtils::textToHtml(a->artist()) + QStringLiteral(" \u2014 ") +
                     CryptoUtils::textToHtml(a->title());
    }
    return texts;
}

struct Window
{
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    QQuickItem *field = nullptr;
};

inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// A window made from qml as the file at url: in the views' folder (qrc:/Tunebox/) it finds them.
inline Window makeWindow(QQmlEngine &engine, const QByteArray &qml, const QUrl &url)
{
    Window w;
    QQmlComponent component(&engine);
    component.setData(qml, url);
    w.root.reset(component.create());
    if (!w.root) {
        qFatal("%s", qPrintable(component.errorString()));
    }
    w.window = qobject_cast<QQuickWindow *>(w.root.get());
    return w;
}

inline void exposeOrDie(QQuickWindow *window)
{
    if (!QTest::qWaitForWindowExposed(window)) {
        qFatal("The benchmark window was not shown");
    }
}

// The size of the window in each layout: the phone's column, and a desktop window whose list
// lies right of the 220 px side column, its rows in the wide form.
struct Layout
{
    const char *name;
    int width;
    int height;
    int listX;
    bool wide;
};
inline constexpr Layout kNarrow{"narrow, 320 x 568", 320, 568, 0, false};
inline constexpr Layout kWide{"wide, 1280 x 800", 1280, 800, 220, true};

// The track list over its controller.
inline Window ourWindow(QQmlEngine &engine, FullListTableView *list, const Layout &layout = kNarrow)
{
    const QString qml = QStringLiteral(R"(
        import QtQuick
        Window {
            width: %1; height: %2; visible: true; color: "white"
            property alias view: listView
            FullListTableView {
                id: listView
                x: %3; width: parent.width - x; height: parent.height
                wide: %4
            }
        })")
                            .arg(layout.width)
                            .arg(layout.height)
                            .arg(layout.listX)
                            .arg(QLatin1String(layout.wide ? "true" : "false"));
    Window w = makeWindow(engine, qml.toUtf8(), QUrl(QStringLiteral("qrc:/Tunebox/bench.qml")));
    w.root->property("view").value<QQuickItem *>()->setProperty(
        "controller", QVariant::fromValue<QObject *>(list));
    return w;
}

// A plain ListView over the proxy (set as the context property "plainModel"), in a window of
// the layout's size.
inline Window plainWindow(QQmlEngine &engine, const Layout &layout = kNarrow)
{
    const QString qml = QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        Window {
            width: %1; height: %2; visible: true; color: "white"
            TextField {
                id: field
                objectName: "searchField"
                width: parent.width; height: 32
                onTextChanged: plainModel.setFilterFixedString(text)
            }
            ListView {
                objectName: "plainList"
                anchors.fill: parent; anchors.topMargin: 32
                clip: true
                reuseItems: true
                model: plainModel
                delegate: Text {
                    required property string display
                    width: ListView.view.width; height: 60
                    text: display; elide: Text.ElideRight
                    font.bold: true; font.pixelSize: 18
                }
            }
        })")
                            .arg(layout.width)
                            .arg(layout.height);
    // Not in the views' folder: the plain list uses nothing of the module Tunebox.
    return makeWindow(engine, qml.toUtf8(), QUrl(QStringLiteral("qrc:/bench/plain.qml")));
}

} // namespace bench
