import QtQuick
import QtQuick.Controls
import Tunebox

// The delete button that a horizontal drag shows on a row: the image "delete" at its own size,
// fading in when shown, its touch area 15 px beyond it on every side.
AbstractButton {
    id: button

    property bool shown: false

    implicitWidth: icon.implicitWidth
    implicitHeight: icon.implicitHeight
    opacity: shown ? 1 : 0
    visible: opacity > 0
    enabled: shown
    text: qsTrId("DELETE")
    Accessible.role: Accessible.Button
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: text
    ToolTip.delay: 600

    Behavior on opacity { NumberAnimation { duration: 200 } }

    contentItem: Image {
        id: icon
        source: "qrc:/images/delete.svg"
        opacity: button.down ? 0.7 : 1
        Accessible.ignored: true
    }
    background: null

    containmentMask: HitTestArea {
        target: button
        top: -15
        left: -15
        bottom: -15
        right: -15
    }
}
