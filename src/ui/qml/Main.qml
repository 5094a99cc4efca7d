import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 320
    height: 568
    visible: true
    title: Qt.application.displayName

    header: ToolBar {
        background: Rectangle { color: Qt.rgba(54 / 255, 130 / 255, 173 / 255, 1) }
        Label {
            anchors.centerIn: parent
            text: Qt.application.displayName
            color: "white"
            font.family: "Helvetica"
            font.bold: true
            font.pixelSize: 17
        }
    }

    // The root screen; the sign-in and main screens take its place.
    Item {
        id: rootScreen
        objectName: "rootScreen"
        anchors.fill: parent
    }
}
