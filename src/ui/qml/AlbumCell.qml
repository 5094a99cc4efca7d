import QtQuick
import QtQuick.Controls
import Tunebox

// One album row: its name over "Tracks: n". A click chooses it; a horizontal drag shows or
// hides its delete button; so does the right-click menu's item (the Menu key or Shift+F10 on
// the keyboard's row opens the same menu).
Item {
    id: cell

    required property int index
    required property string title
    required property string detail
    property bool deleteShown: false
    // The keyboard's cursor is on this row (drawn as on the track rows).
    readonly property bool cursorShown: ListView.isCurrentItem && ListView.view
                                        && (ListView.view.activeFocus || contextMenu.visible)
    readonly property alias menu: contextMenu

    // Opened by the keyboard: at the row's left, and the keyboard goes back to the list after.
    function openMenu() {
        contextMenu.byKeyboard = true
        contextMenu.popup(cell, Qt.point(15, cell.height / 2))
    }

    signal chosen()
    signal swiped()
    signal deleteRequested()

    implicitHeight: ThemePalette.rowHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + detail
    Accessible.onPressAction: cell.chosen()

    Rectangle {
        anchors.fill: parent
        color: tap.pressed && !tap.swiping && tap.pressedButtons & Qt.LeftButton ? Qt.lighter(ThemePalette.selectionColor, 1.6)
             : cell.ListView.isCurrentItem && cell.ListView.view.activeFocus
               ? Qt.lighter(ThemePalette.selectionColor, 1.9) : ThemePalette.backgroundColor
    }

    // A click chooses the row; a horizontal drag over it (a swipe, either way) shows or hides
    // its delete button; a right click opens the context menu.
    MouseArea {
        id: tap
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property real startX: 0
        property bool swiping: false
        onPressed: function(mouse) {
            startX = mouse.x
            swiping = false
        }
        onPositionChanged: function(mouse) {
            if (Math.abs(mouse.x - startX) > 30)
                swiping = true
        }
        onReleased: if (swiping) cell.swiped()
        onClicked: function(mouse) {
            if (swiping)
                return
            if (mouse.button === Qt.RightButton) {
                contextMenu.byKeyboard = false
                contextMenu.popup()
            }
            else
                cell.chosen()
        }
    }

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.right: parent.right
        anchors.rightMargin: deleteSwipe.rightMargin + deleteSwipe.button.width + 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Label {
            width: parent.width
            text: cell.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: ThemePalette.rowTitleColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            width: parent.width
            text: cell.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: ThemePalette.rowDetailColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: 13
        }
    }

    // The row's MouseArea watches the drags; the button is shown until it has faded out.
    SwipeDeleteButton {
        id: deleteSwipe
        swipeEnabled: false
        buttonName: "albumDelete"
        fadeDuration: 200
        present: cell.deleteShown || button.opacity > 0
        shown: cell.deleteShown
        onDeleteClicked: cell.deleteRequested()
    }

    Rectangle {
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: ThemePalette.separatorColor
    }

    Rectangle {
        objectName: "albumCursorRing"
        anchors.fill: parent
        anchors.margins: 1
        visible: cell.cursorShown
        color: "transparent"
        radius: 3
        border.width: 2
        border.color: ThemePalette.cursorRingColor
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 2
            color: "transparent"
            border.width: 1
            border.color: ThemePalette.cursorRingInnerColor
        }
    }

    Menu {
        id: contextMenu
        objectName: "albumRowMenu"
        property bool byKeyboard: false
        onClosed: {
            const focused = contextMenu.Window.activeFocusItem
            if (byKeyboard && cell.ListView.view
                    && (!focused || focused === contextMenu.Window.contentItem))
                cell.ListView.view.forceActiveFocus()
        }
        // As on the track list: the item shows (or hides) the row's delete button, which
        // alone deletes, so that one slip in the menu loses nothing.
        MenuItem {
            objectName: "albumDeleteMenuItem"
            text: cell.deleteShown ? qsTrId("HIDE_DELETE") : qsTrId("DELETE")
            onTriggered: cell.swiped()
        }
    }
}
