import QtQuick
import QtQuick.Controls
import Tunebox

// The drop-down section menu in the bar's title: the title with an arrow; a click opens the
// list of sections under the bar, over a dimmed screen.
Item {
    id: sectionMenu
    objectName: "sectionMenu"

    property string title
    property var items: []
    property int currentIndex: -1
    signal itemChosen(int index)

    implicitWidth: Math.min(titleRow.implicitWidth + 16, 200)
    implicitHeight: 44

    Row {
        id: titleRow
        anchors.centerIn: parent
        spacing: 6
        Label {
            id: titleLabel
            text: sectionMenu.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 200 - 16 - arrow.width - parent.spacing)
            color: ThemePalette.itemTextColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: ThemePalette.barTitleFontSize
        }
        Image {
            id: arrow
            anchors.verticalCenter: parent.verticalCenter
            source: ThemePalette.arrowImageSource
            sourceSize: Qt.size(12, 8)
            rotation: menu.opened ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: ThemePalette.animationDuration * 1000 } }
        }
    }

    MouseArea {
        id: opener
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: menu.opened ? menu.close() : menu.open()
    }
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: title
    Accessible.onPressAction: menu.open()

    Popup {
        id: menu
        objectName: "sectionMenuPopup"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        dim: false
        focus: true
        // The items are made when the menu first opens: a launch builds nothing it hides.
        property bool everOpened: false
        onAboutToShow: everOpened = true
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: ThemePalette.animationDuration * 1000 } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: ThemePalette.animationDuration * 1000 } }
        background: Rectangle { color: Qt.rgba(0, 0, 0, ThemePalette.backgroundAlpha) }

        MouseArea { anchors.fill: parent; onClicked: menu.close() }
        Column {
            y: 44
            width: parent.width
            Repeater {
                model: menu.everOpened ? sectionMenu.items : []
                delegate: ItemDelegate {
                    required property int index
                    required property string modelData
                    objectName: "sectionMenuItem" + index
                    width: parent.width
                    height: ThemePalette.itemCellHeight
                    highlighted: index === sectionMenu.currentIndex
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData
                    contentItem: Label {
                        text: modelData
                        color: ThemePalette.itemTextColor
                        font.family: ThemePalette.boldFontFamily
                        font.bold: index === sectionMenu.currentIndex
                        font.pixelSize: 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: index === sectionMenu.currentIndex
                               ? ThemePalette.selectionColor
                               : Qt.rgba(0, 0, 0, ThemePalette.menuAlpha)
                        Behavior on color { ColorAnimation { duration: ThemePalette.selectionSpeed * 1000 } }
                    }
                    onClicked: {
                        menu.close()
                        sectionMenu.itemChosen(index)
                    }
                }
            }
        }
    }
}
