import QtQuick
import QtQuick.Controls
import Tunebox

// The wide window's sidebar: the sections the section menu offers, the albums under "Albums"
// and the settings entry at its foot, from the main screen's one list of sections. The entry
// shown is highlighted. A click chooses, as the menu does; a choice made while the settings
// screen stands in the list's place goes back from it first.
// By keyboard it is one Tab stop: Up and Down move a ring over the entries (Home and End to
// the first and last), Enter or Space chooses.
FocusScope {
    id: sidebar
    objectName: "sidebar"

    property MainScreenController controller
    required property NavigationController navigation

    readonly property SectionListModel entries: controller ? controller.sections : null
    // A screen (settings) stands above the main screen.
    readonly property bool aboveOpen: controller !== null
                                      && navigation.topViewController !== controller
    readonly property bool albumsShown: controller !== null && controller.albums !== null
                                        && controller.albums.presented
    // The row of the entry shown.
    readonly property int currentRow: {
        if (!entries)
            return -1
        entries.count // follows every change of the entries
        if (aboveOpen)
            return entries.rowOfSettings()
        if (albumsShown)
            return entries.rowOfSection(3)
        if (controller.section === 3 && controller.albumId >= 0)
            return entries.rowOfAlbum(controller.albumId)
        return entries.rowOfSection(controller.section)
    }
    // The keyboard's entry while the sidebar has the focus.
    property int keyRow: -1
    readonly property int settingsRow: entries && entries.count >= 0 ? entries.rowOfSettings() : -1

    // A focused sidebar chooses with Space: the screens' Space shortcut leaves it alone.
    readonly property bool takesSpace: true

    activeFocusOnTab: true
    onActiveFocusChanged: {
        if (activeFocus) {
            keyRow = currentRow >= 0 ? currentRow : 0
            entryList.reveal(keyRow)
        }
    }

    function choose(row) {
        if (!entries || !controller)
            return
        const entry = entries.get(row)
        if (entry.kind === undefined)
            return
        if (entry.kind === SectionListModel.SettingsEntry) {
            if (!aboveOpen)
                controller.openSettings()
            return
        }
        // Back from the settings screen to the list first.
        if (aboveOpen)
            navigation.popViewControllerAnimated(false)
        if (entry.kind === SectionListModel.AlbumEntry)
            controller.chooseAlbum(entry.albumId)
        else
            controller.chooseSection(entry.section)
    }

    Keys.onPressed: (event) => {
        if (!entries)
            return
        const last = entries.count - 1
        if (event.key === Qt.Key_Down)
            keyRow = Math.min(last, keyRow + 1)
        else if (event.key === Qt.Key_Up)
            keyRow = Math.max(0, keyRow - 1)
        else if (event.key === Qt.Key_Home)
            keyRow = 0
        else if (event.key === Qt.Key_End)
            keyRow = last
        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                 || event.key === Qt.Key_Space) {
            if (!event.isAutoRepeat && keyRow >= 0)
                choose(keyRow)
        } else {
            return
        }
        entryList.reveal(keyRow)
        event.accepted = true
    }

    Accessible.role: Accessible.List
    Accessible.name: qsTrId("SECTIONS")

    Rectangle {
        anchors.fill: parent
        color: ThemePalette.sidebarColor
    }
    Rectangle {
        objectName: "sidebarEdge"
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: ThemePalette.sidebarEdgeColor
    }

    // One entry: a section, an album under "Albums" (indented), or the settings entry.
    component Entry: ItemDelegate {
        id: entry
        required property int index
        required property int kind
        required property string label
        readonly property bool current: index === sidebar.currentRow
        readonly property bool keyed: index === sidebar.keyRow && sidebar.activeFocus

        objectName: "sidebarEntry" + index
        height: kind === SectionListModel.AlbumEntry ? 36 : 44
        focusPolicy: Qt.NoFocus
        leftPadding: kind === SectionListModel.AlbumEntry ? 36 : 20
        rightPadding: 12
        Accessible.role: Accessible.ListItem
        Accessible.name: label
        Accessible.selected: current
        Accessible.onPressAction: sidebar.choose(index)
        onClicked: sidebar.choose(index)

        contentItem: Label {
            text: entry.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: entry.current ? ThemePalette.selectionColor
                                 : entry.kind === SectionListModel.AlbumEntry
                                   ? ThemePalette.sidebarAlbumTextColor
                                   : ThemePalette.sidebarSectionTextColor
            font.family: entry.current || entry.kind !== SectionListModel.AlbumEntry
                         ? ThemePalette.boldFontFamily : ThemePalette.regularFontFamily
            font.bold: entry.current || entry.kind !== SectionListModel.AlbumEntry
            font.pixelSize: entry.kind === SectionListModel.AlbumEntry ? 14 : 15
        }
        background: Rectangle {
            color: entry.current ? ThemePalette.sidebarCurrentColor
                                 : entry.down ? ThemePalette.sidebarPressedColor
                                 : entry.hovered ? ThemePalette.sidebarHoverColor : "transparent"
            // The chosen entry's mark.
            Rectangle {
                objectName: "sidebarCurrentMark"
                visible: entry.current
                width: 3
                height: parent.height
                color: ThemePalette.selectionColor
            }
            // The keyboard's ring.
            Rectangle {
                objectName: "sidebarKeyRing"
                anchors.fill: parent
                anchors.margins: 3
                visible: entry.keyed
                color: "transparent"
                radius: 3
                border.width: 2
                border.color: ThemePalette.selectionColor
            }
        }
    }

    ListView {
        id: entryList
        objectName: "sidebarList"
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 1
        anchors.bottom: footer.top
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: sidebar.entries
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        function reveal(row) {
            if (row >= 0 && row !== sidebar.settingsRow)
                positionViewAtIndex(row, ListView.Contain)
        }

        // The settings entry is drawn at the foot instead.
        delegate: Loader {
            id: slot
            required property int index
            required property int kind
            required property string text
            width: entryList.width
            active: kind !== SectionListModel.SettingsEntry
            height: active && item ? item.height : 0
            sourceComponent: Entry {
                index: slot.index
                kind: slot.kind
                label: slot.text
                width: slot.width
            }
        }
    }

    Item {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 1
        anchors.bottom: parent.bottom
        height: sidebar.settingsRow >= 0 ? settingsEntry.height + 9 : 0
        visible: sidebar.settingsRow >= 0

        Rectangle {
            width: parent.width
            height: 1
            color: ThemePalette.sidebarEdgeColor
        }
        Entry {
            id: settingsEntry
            y: 1
            width: parent.width
            index: sidebar.settingsRow
            kind: SectionListModel.SettingsEntry
            label: qsTrId("SETTINGS")
        }
    }
}
