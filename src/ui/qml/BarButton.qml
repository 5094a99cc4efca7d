import QtQuick
import QtQuick.Controls
import Tunebox

// A button of the navigation bar: an icon with its text as accessible name and tooltip, or the
// text itself in white bold when there is no icon. Its touch area reaches 20 px beyond it.
ToolButton {
    id: button

    property url iconSource

    implicitWidth: 40
    implicitHeight: 40
    display: iconSource.toString() !== "" ? AbstractButton.IconOnly : AbstractButton.TextOnly
    icon.source: iconSource
    icon.color: ThemePalette.barTextColor
    font.family: ThemePalette.boldFontFamily
    font.bold: true
    font.pointSize: ThemePalette.barButtonFontSize
    palette.buttonText: ThemePalette.barTextColor
    Accessible.name: text
    ToolTip.visible: hovered && display === AbstractButton.IconOnly
    ToolTip.text: text
    ToolTip.delay: 600

    // Under the pointer or pressed, a light veil over the bar's colour: the style's own
    // background is an opaque square that would hide the white icon.
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: 4
        color: button.down ? ThemePalette.barButtonPressedColor
                           : button.hovered ? ThemePalette.barButtonHoverColor : "transparent"
    }

    // The focus ring of the keyboard, white on the bar.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        visible: button.visualFocus
        color: "transparent"
        radius: 4
        border.width: 2
        border.color: ThemePalette.barFocusRingColor
    }

    containmentMask: HitTestArea {
        target: button
        top: -20
        left: -20
        bottom: -20
        right: -20
    }
}
