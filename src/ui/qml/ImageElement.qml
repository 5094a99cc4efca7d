import QtQuick
import QtQuick.Controls
import Tunebox

// A square button: an image centred at its natural size on a fill, a 1 px line along one
// edge (lineEdge: Qt.LeftEdge, Qt.RightEdge, Qt.TopEdge, Qt.BottomEdge, or -1 for none), and
// a tap that emits tapped() (also Space or Enter when it has the focus, and a screen reader's
// press). Its accessible name is also its tooltip.
Item {
    id: element

    property url source
    property int lineEdge: -1
    property color lineColor: ThemePalette.playerLineColor
    property color fillColor: "transparent"
    property string accessibleName
    // Rounds the fill, the pressed shade and the focus ring (a round button: half the size).
    property real radius: 0

    signal tapped()

    // A focused element is pressed by Space: the screens' Space shortcut leaves it alone.
    readonly property bool takesSpace: true

    implicitWidth: ThemePalette.rowHeight
    implicitHeight: ThemePalette.rowHeight
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: element.tapped()

    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) element.tapped() }
    Keys.onReturnPressed: element.tapped()
    Keys.onEnterPressed: element.tapped()

    Rectangle {
        anchors.fill: parent
        radius: element.radius
        color: element.fillColor
    }

    Image {
        objectName: "imageElementImage"
        x: Math.round((element.width - implicitWidth) / 2)
        y: Math.round((element.height - implicitHeight) / 2)
        source: element.source
        Accessible.ignored: true
    }

    // Pressed and focused states, drawn over the image.
    Rectangle {
        anchors.fill: parent
        radius: element.radius
        color: ThemePalette.pressedShadeColor
        opacity: tap.pressed ? 0.14 : hover.hovered ? 0.05 : 0
    }
    // The focus ring: inside a square element; around a round one, clear of its fill.
    Rectangle {
        readonly property bool round: element.radius > 0
        objectName: "imageElementFocusRing"
        anchors.fill: parent
        anchors.margins: round ? -4 : 2
        radius: round ? element.radius + 4 : 0
        visible: element.activeFocus
        color: "transparent"
        border.color: round ? ThemePalette.roundFocusRingColor : ThemePalette.focusRingColor
        border.width: round ? 2 : 1
    }

    Rectangle {
        objectName: "imageElementLine"
        visible: element.lineEdge === Qt.LeftEdge || element.lineEdge === Qt.RightEdge
                 || element.lineEdge === Qt.TopEdge || element.lineEdge === Qt.BottomEdge
        readonly property bool vertical: element.lineEdge === Qt.LeftEdge
                                         || element.lineEdge === Qt.RightEdge
        x: element.lineEdge === Qt.RightEdge ? element.width - 1 : 0
        y: element.lineEdge === Qt.BottomEdge ? element.height - 1 : 0
        width: vertical ? 1 : element.width
        height: vertical ? element.height : 1
        color: element.lineColor
    }

    TapHandler {
        id: tap
        onTapped: element.tapped()
    }
    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered && element.accessibleName !== ""
    ToolTip.text: element.accessibleName
    ToolTip.delay: 600
}
