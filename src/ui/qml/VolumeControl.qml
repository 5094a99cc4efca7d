import QtQuick
import QtQuick.Controls
import Tunebox

// The volume control of the player panel and the player bar: a speaker button that opens a
// slider of the engine's level (0..1, the cubic scale of desktop volume controls) in a popup,
// below the button, or just above `bounds` (the bar it sits in), kept inside its width. The
// slider takes the keyboard when it opens; Esc or a click elsewhere closes it.
Item {
    id: control

    property PlayerViewController controller
    // The slider opens above the button (a bar at the window's foot) instead of below it.
    property bool opensAbove: false
    // The popup stays inside this item's width.
    property Item bounds: parent
    property real sliderWidth: 220
    // The button's roundness (ImageElement.radius).
    property real radius: 0

    readonly property alias button: volumeButton
    readonly property alias popup: volumePopup

    // The slider is open; close() closes it (a change of layout closes what is open).
    readonly property bool opened: volumePopup.opened
    function open() { volumePopup.open() }
    function close() { volumePopup.close() }

    implicitWidth: 28
    implicitHeight: 18

    ImageElement {
        id: volumeButton
        objectName: "volumeButton"
        anchors.fill: parent
        radius: control.radius
        source: "qrc:/images/volume.svg"
        accessibleName: qsTrId("PLAYER_VOLUME")
        onTapped: volumePopup.open()
    }

    Popup {
        id: volumePopup
        objectName: "volumePopup"
        width: Math.min(control.sliderWidth, control.bounds ? control.bounds.width : control.sliderWidth)
        height: 40
        padding: 6
        // Centred on the button, within the bounds' width; below the button, or above the
        // bounds' top edge. Placed as it opens.
        onAboutToShow: {
            const at = control.bounds ? control.mapToItem(control.bounds, 0, 0) : Qt.point(0, 0)
            const span = control.bounds ? control.bounds.width : width
            const centred = at.x + control.width / 2 - width / 2
            x = Math.max(0, Math.min(span - width, centred)) - at.x
            y = control.opensAbove ? -at.y - height : control.height
        }
        background: Rectangle {
            color: ThemePalette.playerColor
            border.color: ThemePalette.playerLineColor
        }
        onOpened: volumeSlider.forceActiveFocus()
        contentItem: Slider {
            id: volumeSlider
            objectName: "volumeSlider"
            from: 0
            to: 1
            stepSize: 0.01
            value: control.controller ? control.controller.volume : 1
            Accessible.name: qsTrId("PLAYER_VOLUME")
            onMoved: control.controller.changeVolume(value)
            Connections {
                target: control.controller
                function onVolumeChanged() { volumeSlider.value = control.controller.volume }
            }
        }
    }
}
