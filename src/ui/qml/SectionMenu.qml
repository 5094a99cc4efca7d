import QtQuick
import QtQuick.Controls
import Tunebox

// The drop-down section menu in the bar's title: the title with an arrow; a click opens the
// list of sections under the bar, over a dimmed screen. By keyboard it is a Tab stop: Enter,
// Space or Down opens it, Up and Down go through the sections, Enter chooses, Esc closes.
// Its entries are the section entries of the screen's list of sections (the wide window's
// sidebar draws the same list); a choice reports the entry's position in the menu.
Item {
    id: sectionMenu
    objectName: "sectionMenu"

    property string title
    property SectionListModel model
    property int currentIndex: -1
    // The drop-down list (a Popup): a screen names it and closes it through this.
    readonly property alias popup: menu
    signal itemChosen(int index)

    implicitWidth: Math.min(titleLabel.implicitWidth + titleRow.spacing + arrow.width + 16, 200)
    implicitHeight: 44

    activeFocusOnTab: true
    // A focused menu is opened by Space: the screens' Space shortcut leaves it alone.
    readonly property bool takesSpace: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space || event.key === Qt.Key_Down) {
            if (!event.isAutoRepeat)
                menu.open()
            event.accepted = true
        }
    }
    // The focus ring of the keyboard.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        visible: sectionMenu.activeFocus
        color: "transparent"
        radius: 4
        border.width: 2
        border.color: ThemePalette.barFocusRingColor
    }

    Row {
        id: titleRow
        anchors.centerIn: parent
        spacing: 6
        Label {
            id: titleLabel
            text: sectionMenu.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: Math.max(0, Math.min(implicitWidth,
                                        sectionMenu.width - 16 - arrow.width - parent.spacing))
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
        // The section the keyboard is on while the menu is open.
        property int keyIndex: -1
        onAboutToShow: {
            everOpened = true
            keyIndex = sectionMenu.currentIndex
        }
        onOpened: keys.forceActiveFocus()
        onClosed: if (keys.activeFocus || !menu.Window.activeFocusItem
                          || menu.Window.activeFocusItem === menu.Window.contentItem)
                      sectionMenu.forceActiveFocus()
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: ThemePalette.animationDuration * 1000 } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: ThemePalette.animationDuration * 1000 } }
        background: Rectangle { color: ThemePalette.menuDimColor }

        MouseArea { anchors.fill: parent; onClicked: menu.close() }
        Item {
            id: keys
            focus: true
            Keys.onPressed: (event) => {
                const count = sectionMenu.model ? sectionMenu.model.sectionCount : 0
                if (event.key === Qt.Key_Down) {
                    menu.keyIndex = Math.min(count - 1, menu.keyIndex + 1)
                } else if (event.key === Qt.Key_Up) {
                    menu.keyIndex = Math.max(0, menu.keyIndex - 1)
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    const chosen = menu.keyIndex
                    menu.close()
                    if (chosen >= 0)
                        sectionMenu.itemChosen(chosen)
                } else {
                    return
                }
                event.accepted = true
            }
        }
        Column {
            y: 44
            width: parent.width
            Repeater {
                model: menu.everOpened ? sectionMenu.model : null
                delegate: ItemDelegate {
                    id: menuEntry
                    required property int kind
                    required property int position
                    required property var model
                    readonly property bool chosen: position === sectionMenu.currentIndex
                    objectName: "sectionMenuItem" + position
                    // Only the sections: the albums and settings entries are the sidebar's.
                    visible: kind === SectionListModel.SectionEntry
                    width: parent.width
                    height: visible ? ThemePalette.itemCellHeight : 0
                    highlighted: chosen
                    text: model.text
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: text
                    contentItem: Label {
                        text: menuEntry.text
                        color: ThemePalette.itemTextColor
                        font.family: ThemePalette.boldFontFamily
                        font.bold: menuEntry.chosen
                        font.pixelSize: 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: menuEntry.chosen
                               ? ThemePalette.selectionColor
                               : ThemePalette.menuItemColor
                        Behavior on color { ColorAnimation { duration: ThemePalette.selectionSpeed * 1000 } }
                        // The keyboard's section.
                        Rectangle {
                            objectName: "sectionKeyRing"
                            anchors.fill: parent
                            anchors.margins: 3
                            visible: menuEntry.position === menu.keyIndex && keys.activeFocus
                            color: "transparent"
                            radius: 3
                            border.width: 2
                            border.color: ThemePalette.barFocusRingColor
                        }
                    }
                    onClicked: {
                        menu.close()
                        sectionMenu.itemChosen(position)
                    }
                }
            }
        }
    }
}
