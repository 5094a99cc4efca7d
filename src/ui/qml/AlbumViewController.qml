import QtQuick
import QtQuick.Controls
import Tunebox

// The albums screen, a modal page over the whole window: it slides up while the controller is
// presented and down when dismissed. A black toolbar carries the section menu (the main
// screen's SectionMenu, over the same list of sections) and the add button; below it the
// albums, oldest first. The main screen places it over everything:
//   Loader { anchors.fill: parent; z: 10
//            Component.onCompleted: setSource(albums.viewSource, { controller: albums }) }
// In the wide window (wide: true) it stands in the list's place instead, without its toolbar:
// the sidebar offers the sections, the bar the back and add buttons. A change of layout closes
// its menus and keeps the rest (the name prompt with what is typed in it).
Item {
    id: page

    required property AlbumScreenController controller
    property bool wide: false
    onWideChanged: {
        menuButton.popup.close()
        const rows = albumList.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].menu)
                rows[i].menu.close()
        }
    }

    // 0 down, 1 up; animated on every presentation and dismissal, not on resizes.
    property real progress: controller.presented ? 1 : 0
    readonly property bool shown: progress > 0
    visible: shown
    clip: true

    Component.onCompleted: controller.viewDidLoad()

    Connections {
        target: page.controller
        function onNamePromptRequested() { nameDialog.open() }
        function onPresentedChanged() {
            if (page.controller.presented)
                albumList.forceActiveFocus()
        }
    }

    Behavior on progress {
        NumberAnimation {
            duration: 300
            easing.type: Easing.OutCubic
            onRunningChanged: {
                if (running)
                    return
                if (page.controller.presented)
                    page.controller.viewDidAppear()
                else
                    page.controller.viewDidDisappear()
            }
        }
    }

    // Takes every click while the page covers the screen below.
    MouseArea {
        anchors.fill: parent
        enabled: page.shown
        acceptedButtons: Qt.AllButtons
    }

    Rectangle {
        id: sheet
        objectName: "albumSheet"
        width: page.width
        height: page.height
        y: Math.round((1 - page.progress) * page.height)
        color: ThemePalette.backgroundColor

        ListView {
            id: albumList
            objectName: "albumList"
            anchors.fill: parent
            // The toolbar lies over the top of the list.
            topMargin: toolbar.height
            model: page.controller.viewList
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            currentIndex: -1
            Accessible.role: Accessible.List
            Accessible.name: qsTrId("ALBUMS")

            delegate: AlbumCell {
                width: albumList.width
                objectName: "albumRow_" + index
                deleteShown: page.controller.editingRow === index
                onChosen: page.controller.didSelectRow(index)
                onSwiped: page.controller.showOrHideDelete(index)
                onDeleteRequested: page.controller.commitEditingStyle(index)
            }

            // Tab goes round the albums, the section menu and the add button: the main screen
            // under this one takes no keyboard while it is covered. In the wide window Tab goes
            // on to the sidebar and the bars, as from the track list.
            KeyNavigation.tab: page.wide ? null : menuButton
            KeyNavigation.backtab: page.wide ? null : addButton
            Keys.onReturnPressed: if (currentIndex >= 0) page.controller.didSelectRow(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) page.controller.didSelectRow(currentIndex)
            Keys.onDeletePressed: if (currentIndex >= 0) page.controller.showOrHideDelete(currentIndex)
            // The keyboard's row stays whole in sight below the toolbar (the view's own
            // following knows nothing of the toolbar over its top).
            function revealCurrent() {
                if (currentIndex < 0)
                    return
                const top = originY + currentIndex * ThemePalette.rowHeight
                const bottom = top + ThemePalette.rowHeight
                if (top < contentY + toolbar.height)
                    contentY = top - toolbar.height
                else if (bottom > contentY + height)
                    contentY = bottom - height
            }
            onCurrentIndexChanged: if (activeFocus) Qt.callLater(revealCurrent)
            // The Menu key or Shift+F10: the menu of the keyboard's row.
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Menu
                        || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)) {
                    if (currentItem)
                        currentItem.openMenu()
                    event.accepted = true
                }
            }

            // A reload fades the rows in.
            Connections {
                target: page.controller.viewList
                function onReloaded() { fade.restart() }
            }
            NumberAnimation {
                id: fade
                target: albumList.contentItem
                property: "opacity"
                from: 0.4
                to: 1
                duration: 250
            }
        }

        Label {
            objectName: "albumsEmpty"
            visible: albumList.count === 0
            anchors.centerIn: parent
            width: Math.min(parent.width - 60, 320)
            text: qsTrId("ALBUMS_EMPTY")
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: ThemePalette.albumsEmptyTextColor
            font.family: ThemePalette.regularFontFamily
            font.pixelSize: 15
        }

        Rectangle {
            id: toolbar
            objectName: "albumToolbar"
            width: parent.width
            height: page.wide ? 0 : 44
            visible: !page.wide
            color: ThemePalette.albumToolbarColor

            SectionMenu {
                id: menuButton
                objectName: "albumSectionMenu"
                popup.objectName: "albumSectionList"
                anchors.centerIn: parent
                height: parent.height
                width: Math.min(implicitWidth, parent.width - 2 * 60)
                title: qsTrId("ALBUMS")
                model: page.controller.sections
                currentIndex: page.controller.menuSelectedIndex
                KeyNavigation.tab: addButton
                KeyNavigation.backtab: albumList
                onItemChosen: (index) => page.controller.menuDidSelectItem(index)
            }

            BarButton {
                id: addButton
                objectName: "albumAdd"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: qsTrId("NEW_ALBUM")
                iconSource: "qrc:/images/plus_white.svg"
                KeyNavigation.tab: albumList
                KeyNavigation.backtab: menuButton
                onClicked: page.controller.add()
            }
        }
    }

    Dialog {
        id: nameDialog
        objectName: "albumNameDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 300, 360)
        modal: true
        focus: true
        title: qsTrId("NEW_ALBUM")
        font.family: ThemePalette.regularFontFamily

        onAboutToShow: nameField.text = ""
        onOpened: nameField.forceActiveFocus()
        onAccepted: page.controller.alertView(1, nameField.text)
        onRejected: page.controller.alertView(0, "")

        Column {
            width: nameDialog.availableWidth
            spacing: 10
            Label {
                width: parent.width
                text: qsTrId("ENTER_ALBUM_NAME")
                wrapMode: Text.WordWrap
                color: ThemePalette.dialogTextColor
                font.pixelSize: 15
            }
            TextField {
                id: nameField
                objectName: "albumNameField"
                width: parent.width
                maximumLength: 200
                Accessible.name: qsTrId("ENTER_ALBUM_NAME")
                onAccepted: nameDialog.accept()
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "albumNameCancel"
                text: qsTrId("CANCEL")
                flat: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "albumNameCreate"
                text: qsTrId("CREATE")
                flat: true
                font.bold: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
