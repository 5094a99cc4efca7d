import QtQuick
import QtQuick.Controls
import Tunebox
import "." as Views

// The main screen: the track list of the chosen section with the player panel sliding over its
// top; the section menu is the bar's title, settings (inside the region gate) on the left and
// shuffle on the right; the albums screen slides up over everything when it is presented.
Item {
    id: page
    objectName: "mainScreen"

    property MainViewController controller

    property Component leftBarItem: Component {
        BarButton {
            objectName: "settingsButton"
            visible: page.controller.settingsButtonShown
            text: qsTrId("SETTINGS")
            iconSource: "qrc:/images/icon_settings.svg"
            onClicked: page.controller.openSettings()
        }
    }
    property Component titleItem: Component {
        SectionMenu {
            title: page.controller.title
            items: page.controller.menuItems
            currentIndex: page.controller.menuIndex
            onItemChosen: function(index) { page.controller.menuDidSelectItem(index) }
        }
    }
    property Component rightBarItem: Component {
        BarButton {
            objectName: "shuffleButton"
            text: qsTrId("SHUFFLE")
            iconSource: "qrc:/images/shuffle.svg"
            onClicked: page.controller.shuffle()
        }
    }

    Component.onCompleted: controller.viewDidLoad()
    StackView.onActivated: controller.viewDidAppear()
    StackView.onDeactivated: controller.viewDidDisappear()

    Rectangle { anchors.fill: parent; color: "white" }

    // The selected row stays in sight below the panel whenever the panel shows.
    Connections {
        target: page.controller.playerView
        function onInsetsApplied() {
            list.revealRowBelowInset(page.controller.fullList.selectedRow)
        }
    }
    // Space plays and pauses wherever the keyboard focus is (the list, a row, nothing, here
    // and on the albums screen over this one), except on a control that takes Space itself: a
    // text field types it, a button or a switch is pressed by it.
    function takesSpace(item) {
        if (item === null || item === undefined)
            return false
        const textField = item.cursorPosition !== undefined
        // Any button, switch, check box or menu item (an AbstractButton: the instanceof test
        // does not see the Controls' types here).
        const button = item.autoRepeat !== undefined && item.checkable !== undefined
        return textField || button || item.takesSpace === true
    }
    Shortcut {
        sequence: "Space"
        enabled: page.StackView.status === StackView.Active
                 && !page.takesSpace(page.Window.activeFocusItem)
        onActivated: page.controller.playerDidPlayOrPause()
    }

    Views.FullListTableView {
        id: list
        anchors.fill: parent
        controller: page.controller.fullList
    }

    Item {
        anchors.fill: parent
        clip: true
        // The panel starts hidden: it is made once the first frame is on screen.
        Loader {
            id: playerPanel
            width: parent.width
            active: false
            Connections {
                target: page.Window.window
                enabled: !playerPanel.active
                function onFrameSwapped() { Qt.callLater(() => playerPanel.active = true) }
            }
            sourceComponent: Views.PlayerView {
                controller: page.controller.playerView
            }
        }
    }

    // The albums screen, over the bar too, while it is presented.
    Loader {
        id: albumsSheet
        parent: page.Window.window ? page.Window.window.contentItem.parent : page
        anchors.fill: parent
        z: 10
        active: page.controller.albums !== null
        Component.onCompleted: update()
        onActiveChanged: update()
        function update() {
            if (active && page.controller.albums)
                setSource(page.controller.albums.viewSource, { controller: page.controller.albums })
        }
    }
}
