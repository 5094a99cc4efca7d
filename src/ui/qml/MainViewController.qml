import QtQuick
import QtQuick.Controls
import Tunebox

// The main screen: the track list of the chosen section with the player panel sliding over its
// top; the section menu is the bar's title, settings (inside the region gate) on the left and
// shuffle on the right; the albums screen slides up over everything when it is presented.
// In the wide window (the window's "wide") the shell puts the sections in a sidebar and the
// player in a bar at the bottom: this page is then the list alone, the bar shows the plain
// title, and the albums screen stands in the list's place with a back button in the bar.
Item {
    id: page
    objectName: "mainScreen"

    required property MainScreenController controller
    readonly property bool wide: Window.window !== null && Window.window.wide === true
    readonly property bool albumsShown: controller.albums !== null && controller.albums.presented

    // A change of layout closes the menus; the list, its search text and scroll position, the
    // albums screen and any dialog stay as they are.
    onWideChanged: {
        if (list.madeRowMenu)
            list.madeRowMenu.close()
        if (playerPanel.item) {
            const children = playerPanel.item.data
            for (let i = 0; i < children.length; ++i) {
                if (typeof children[i].close === "function" && children[i].opened === true)
                    children[i].close() // the volume slider
            }
        }
    }

    property Component leftBarItem: wide ? (albumsShown ? albumsBackItem : null) : settingsItem
    property Component titleItem: wide ? (albumsShown ? albumsTitleItem : null) : sectionMenuItem
    property Component rightBarItem: wide && albumsShown ? albumAddItem : shuffleItem

    Component {
        id: albumsBackItem
        BarButton {
            objectName: "albumsBack"
            text: qsTrId("BACK")
            iconSource: "qrc:/images/arrow_white_back.svg"
            onClicked: page.controller.closeAlbums()
        }
    }
    Component {
        id: albumsTitleItem
        Label {
            objectName: "albumsTitle"
            text: qsTrId("ALBUMS")
            textFormat: Text.PlainText
            color: ThemePalette.barTextColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: ThemePalette.barTitleFontSize
            Accessible.role: Accessible.TitleBar
            Accessible.name: text
        }
    }
    Component {
        id: albumAddItem
        BarButton {
            objectName: "albumAddBar"
            text: qsTrId("NEW_ALBUM")
            iconSource: "qrc:/images/plus_white.svg"
            onClicked: page.controller.albums.add()
        }
    }

    Component {
        id: settingsItem
        BarButton {
            objectName: "settingsButton"
            visible: page.controller.settingsButtonShown
            text: qsTrId("SETTINGS")
            iconSource: "qrc:/images/icon_settings.svg"
            onClicked: page.controller.openSettings()
        }
    }
    Component {
        id: sectionMenuItem
        SectionMenu {
            title: page.controller.title
            model: page.controller.sections
            currentIndex: page.controller.menuIndex
            onItemChosen: function(index) { page.controller.menuDidSelectItem(index) }
        }
    }
    Component {
        id: shuffleItem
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

    Rectangle { anchors.fill: parent; color: ThemePalette.backgroundColor }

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
    // In the wide window the player bar stays in sight over the settings screen: Space works
    // there too.
    Shortcut {
        sequence: "Space"
        enabled: (page.StackView.status === StackView.Active || page.wide)
                 && !page.takesSpace(page.Window.activeFocusItem)
        onActivated: page.controller.playerDidPlayOrPause()
    }

    // In the wide window the list keeps no room for the panel at its top: the room the
    // panel's inset asks for lies above the page's top edge.
    Item {
        anchors.fill: parent
        clip: page.wide
        FullListTableView {
            id: list
            width: parent.width
            wide: page.wide
            y: page.wide ? -list.listView.topMargin : 0
            height: parent.height - y
            controller: page.controller.fullList
            // Covered by the albums screen in the wide window: out of the keyboard's way.
            visible: !(page.wide && albumsSheet.item && albumsSheet.item.progress === 1)
        }
    }
    // A network list that could not load while offline says so in one calm line.
    Label {
        objectName: "offlineLine"
        visible: !Connectivity.online && page.controller.fullList.count === 0
                 && page.controller.fullList.searchText === ""
                 && (page.controller.section === 0 || page.controller.section === 2)
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: ThemePalette.offlineNoticeColor
        font.pixelSize: 15
        text: qsTrId("OFFLINE_LIST")
    }

    Item {
        anchors.fill: parent
        clip: true
        // The wide window shows the player bar instead.
        visible: !page.wide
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
            sourceComponent: PlayerView {
                controller: page.controller.playerView
            }
        }
    }

    // The albums screen, over the bar too, while it is presented; in the wide window in the
    // list's place.
    Loader {
        id: albumsSheet
        parent: page.Window.window && !page.wide ? page.Window.window.contentItem.parent : page
        anchors.fill: parent
        z: 10
        active: page.controller.albums !== null
        Component.onCompleted: update()
        onActiveChanged: update()
        function update() {
            if (active && page.controller.albums)
                setSource(page.controller.albums.viewSource, { controller: page.controller.albums })
        }
        Binding {
            target: albumsSheet.item
            when: albumsSheet.item !== null
            property: "wide"
            value: page.wide
        }
    }
}
