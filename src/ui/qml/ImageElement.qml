import QtQuick

// Provisional stand-in with the agreed API (the player panel's engineer writes the real one):
// a square with the image centred, a 1 px line on one side, tapped() on a click.
Item {
    id: element

    property url source
    property int lineEdge: -1 // Qt.LeftEdge, Qt.RightEdge, Qt.TopEdge, Qt.BottomEdge; -1 none
    property color lineColor: "transparent"
    property color fillColor: "transparent"
    property string accessibleName

    signal tapped()

    implicitWidth: 40
    implicitHeight: 40

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: element.tapped()

    Rectangle {
        anchors.fill: parent
        color: element.fillColor
    }
    Image {
        anchors.centerIn: parent
        source: element.source
        Accessible.ignored: true
    }
    Rectangle {
        visible: element.lineEdge !== -1
        color: element.lineColor
        x: element.lineEdge === Qt.RightEdge ? element.width - 1 : 0
        y: element.lineEdge === Qt.BottomEdge ? element.height - 1 : 0
        width: element.lineEdge === Qt.LeftEdge || element.lineEdge === Qt.RightEdge ? 1 : element.width
        height: element.lineEdge === Qt.TopEdge || element.lineEdge === Qt.BottomEdge ? 1 : element.height
    }
    MouseArea {
        anchors.fill: parent
        onClicked: element.tapped()
    }
}
