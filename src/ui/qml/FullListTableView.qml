import QtQuick
import QtQuick.Controls
import Tunebox

// The track list: a search field above the rows of the list logic that the controller shows.
// Every decision is the controller's (FullListTableView); this view draws its rows and
// forwards the gestures: a tap plays, the accessory downloads (or retries a failed download),
// the menu cancels a queued or running download or retries a failed one, press and hold (or
// the menu) chooses an album, a horizontal drag (or the menu) shows the delete button on the downloads,
// a drag down past the top (or F5) refreshes. Ctrl+F goes to the search field, Esc clears it.
// By keyboard: Up, Down, Page Up, Page Down, Home and End move a cursor over the rows (drawn
// as a ring; the selection stays on the playing row), Enter plays the cursor's row, the Menu
// key or Shift+F10 opens its menu; Tab goes from the search field to the rows and on, Shift+Tab
// back.
Item {
    id: root

    property FullListTableViewController controller
    // The wide form of the rows (a desktop window): each shows the track's length, and the
    // artist beside the title where the row is wide enough.
    property bool wide: false
    readonly property alias listView: list
    readonly property Item searchField: list.headerItem ? list.headerItem.field : null
    // How far past the top a drag must go to refresh.
    property real pullDistance: 70

    // Shows the top of the list, the search field included, below the player panel.
    function showTop() {
        list.positionViewAtBeginning()
        list.contentY = list.originY - list.settledTopMargin
    }
    function focusSearch() {
        root.showTop()
        if (root.searchField)
            root.searchField.forceActiveFocus()
    }
    // Scrolls the least that shows the row whole below the top inset (the player panel), once
    // the inset has settled: while the panel slides, the rows move with it first.
    function revealRowBelowInset(row) {
        if (list.topMargin === list.settledTopMargin) {
            list.revealAfterInset = -1
            revealRow(row, list.topMargin)
        } else {
            list.revealAfterInset = row
        }
    }
    // Scrolls the least that shows the row whole below the given inset.
    function revealRow(row, inset) {
        if (row < 0)
            return
        const header = list.headerItem ? list.headerItem.height : 0
        const top = list.originY + header + row * ThemePalette.rowHeight
        const bottom = top + ThemePalette.rowHeight
        if (top < list.contentY + inset)
            list.contentY = top - inset
        else if (bottom > list.contentY + list.height)
            list.contentY = bottom - list.height
    }
    // The rows take the keyboard. The field lies in the list's focus scope (as its header): it
    // gives up its focus first, else the list would hand the focus straight back to it.
    function leaveSearch() {
        if (root.searchField)
            root.searchField.focus = false
        list.forceActiveFocus()
        // The field is inside the list, so the list had the active focus already and its
        // focus handler does not run: place the keyboard's row here.
        if (root.controller) {
            const sight = root.rowsInSight()
            root.controller.placeCursor(sight[0], sight[1])
        }
    }
    function dismissKeyboard() {
        if (root.searchField && root.searchField.activeFocus)
            root.leaveSearch()
    }
    // The rows whole in sight below the top inset: [first, last].
    function rowsInSight() {
        const header = list.headerItem ? list.headerItem.height : 0
        const top = list.contentY + list.topMargin - list.originY - header
        const bottom = list.contentY + list.height - list.originY - header
        return [Math.max(0, Math.ceil(top / ThemePalette.rowHeight)),
                Math.min(list.count - 1, Math.floor(bottom / ThemePalette.rowHeight) - 1)]
    }
    function rowsPerPage() {
        return Math.max(1, Math.floor((list.height - list.topMargin) / ThemePalette.rowHeight) - 1)
    }
    // The first item after the list that takes the focus by Tab (the player panel's controls,
    // the bar's buttons); the rows and the search field belong to the list.
    function focusAfterList(forward) {
        let item = list
        for (let i = 0; i < 200; ++i) {
            item = item.nextItemInFocusChain(forward)
            if (!item || item === list)
                return null
            let inside = false
            for (let p = item; p; p = p.parent) {
                if (p === list || p === listEntry) {
                    inside = true
                    break
                }
            }
            if (!inside)
                return item
        }
        return null
    }
    function openCursorMenu() {
        const r = root.controller.cursorRow
        if (r < 0)
            return
        root.revealRow(r, list.topMargin)
        const rowItem = list.itemAtIndex(r)
        if (rowItem)
            root.openRowMenu(r, rowItem, Qt.point(15, rowItem.height / 2), true)
    }

    Shortcut {
        sequences: [StandardKey.Find]
        onActivated: root.focusSearch()
    }
    Shortcut {
        sequence: "F5"
        onActivated: root.controller.pullToRefresh()
    }

    Connections {
        target: root.controller
        function onPositionRequested(row) { list.positionViewAtIndex(row, ListView.Contain) }
        function onScrollToTopRequested() { root.showTop() }
        function onKeyboardDismissRequested() { root.dismissKeyboard() }
        function onReloaded(animated, filterChanged) {
            if (filterChanged) {
                // A new filter's rows from the first, below the search field.
                root.showTop()
            } else {
                // A content reload keeps the place the user scrolled to, within the rows
                // there are now.
                list.contentY = Math.max(list.originY - list.topMargin,
                                         Math.min(list.contentY,
                                                  list.originY + list.contentHeight
                                                  + list.bottomMargin - list.height))
            }
            if (animated)
                fade.restart()
        }
    }
    // The cursor's row stays in sight below the panel while the keyboard moves it.
    Connections {
        target: root.controller
        function onCursorRowChanged() {
            if (list.activeFocus && root.controller.cursorRow >= 0)
                root.revealRowBelowInset(root.controller.cursorRow)
        }
    }

    ListView {
        id: list
        objectName: "trackList"
        anchors.fill: parent
        clip: true
        reuseItems: true
        cacheBuffer: ThemePalette.rowHeight * 2
        model: root.controller ? root.controller.model : null
        topMargin: root.controller ? root.controller.contentTopInset : 0
        bottomMargin: root.controller ? root.controller.contentBottomInset : 0
        boundsBehavior: Flickable.DragOverBounds
        keyNavigationEnabled: false
        // The search field is the Tab stop that leads into the list; the field's Tab goes on
        // to the rows (the list itself), whose Tab goes past the list's own items.
        activeFocusOnTab: false
        // No current row: a view gives its current item the focus of its scope, and the search
        // field above the rows is in that scope. With a current row, the first row would take
        // the focus from the field each time a keystroke's filter reloads the rows.
        currentIndex: -1
        Accessible.role: Accessible.List
        Accessible.name: qsTrId("TRACK_LIST")

        // The rows move with the player panel: as the top inset grows or shrinks, the content
        // moves by as much, so the row at the top stays in sight just below the panel (and
        // comes back to the top when the panel goes).
        readonly property real settledTopMargin: root.controller ? root.controller.contentTopInset : 0
        property real appliedTopMargin: 0
        property int revealAfterInset: -1
        property var insetAnchor
        Component.onCompleted: appliedTopMargin = topMargin
        onTopMarginChanged: {
            const previous = appliedTopMargin
            appliedTopMargin = topMargin
            if (moving) {
                insetAnchor = undefined // the user's scrolling wins
            } else {
                // The content's place below the inset, kept while the inset moves (the view
                // rounds contentY, so the steps are not added up).
                if (insetAnchor === undefined)
                    insetAnchor = contentY + previous
                const first = originY - topMargin
                const last = Math.max(first, originY + contentHeight + bottomMargin - height)
                contentY = Math.max(first, Math.min(last, insetAnchor - topMargin))
            }
            if (topMargin === settledTopMargin) {
                insetAnchor = undefined
                if (revealAfterInset >= 0) {
                    const row = revealAfterInset
                    revealAfterInset = -1
                    root.revealRow(row, topMargin)
                }
            }
        }
        // The cell configured last in state 2: the one that draws the download's ring.
        property Item ringOwner: null

        // With the panel's own slide.
        Behavior on topMargin {
            NumberAnimation { duration: 200; easing.type: Easing.InQuad }
        }
        Behavior on bottomMargin {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }

        NumberAnimation {
            id: fade
            target: list
            property: "opacity"
            from: 0.75
            to: 1
            duration: 150
        }

        onActiveFocusChanged: {
            if (activeFocus && root.controller) {
                const sight = root.rowsInSight()
                root.controller.placeCursor(sight[0], sight[1])
            }
        }
        Keys.onPressed: (event) => {
            if (!root.controller || (root.searchField && root.searchField.activeFocus))
                return
            const plain = event.modifiers === Qt.NoModifier || event.modifiers === Qt.KeypadModifier
            if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10
                                              && event.modifiers === Qt.ShiftModifier)) {
                root.openCursorMenu()
            } else if (event.key === Qt.Key_Backtab
                       || (event.key === Qt.Key_Tab && event.modifiers === Qt.ShiftModifier)) {
                root.focusSearch()
            } else if (event.key === Qt.Key_Tab && event.modifiers === Qt.NoModifier) {
                const next = root.focusAfterList(true)
                if (next)
                    next.forceActiveFocus(Qt.TabFocusReason)
                else
                    root.focusSearch()
            } else if (!plain) {
                return
            } else if (event.key === Qt.Key_Down) {
                root.controller.moveCursor(1)
            } else if (event.key === Qt.Key_Up) {
                root.controller.moveCursor(-1)
            } else if (event.key === Qt.Key_PageDown) {
                root.controller.moveCursor(root.rowsPerPage())
            } else if (event.key === Qt.Key_PageUp) {
                root.controller.moveCursor(-root.rowsPerPage())
            } else if (event.key === Qt.Key_Home) {
                root.controller.moveCursor(-list.count)
            } else if (event.key === Qt.Key_End) {
                root.controller.moveCursor(list.count)
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                root.controller.activateCursor()
            } else {
                return
            }
            event.accepted = true
        }

        onMovementStarted: root.dismissKeyboard()
        onDragEnded: {
            if (contentY < originY - topMargin - root.pullDistance)
                root.controller.pullToRefresh()
        }

        header: Rectangle {
            property alias field: searchField
            width: list.width
            height: 32
            color: ThemePalette.searchBarColor

            TextField {
                id: searchField
                objectName: "searchField"
                x: 6
                y: 1
                width: parent.width - 12
                height: 30
                leftPadding: 30
                placeholderText: qsTrId("SEARCH")
                color: ThemePalette.searchTextColor
                font.family: ThemePalette.boldFontFamily
                font.bold: true
                font.pixelSize: 13
                inputMethodHints: Qt.ImhNoPredictiveText
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTrId("SEARCH")
                background: Rectangle {
                    radius: 4
                    color: ThemePalette.searchFieldColor
                    border.color: searchField.activeFocus ? ThemePalette.selectionColor
                                                          : "transparent"
                }
                // A small magnifier in front of the text.
                Item {
                    x: 9; y: 8; width: 14; height: 14
                    Rectangle {
                        width: 10; height: 10; radius: 5
                        color: "transparent"
                        border.width: 2
                        border.color: ThemePalette.searchIconColor
                    }
                    Rectangle {
                        x: 8.5; y: 9; width: 6; height: 2; radius: 1
                        rotation: 45
                        color: ThemePalette.searchIconColor
                    }
                }
                text: root.controller ? root.controller.searchText : ""
                onTextChanged: if (root.controller && root.controller.searchText !== text)
                                   root.controller.searchText = text
                Keys.onEscapePressed: {
                    if (text.length > 0)
                        root.controller.searchText = ""
                    else
                        root.leaveSearch()
                }
                Keys.onReturnPressed: root.leaveSearch()
                Keys.onEnterPressed: root.leaveSearch()
                // On to the rows; Shift+Tab goes back the usual way.
                Keys.onTabPressed: (event) => {
                    if (event.modifiers & Qt.ShiftModifier)
                        event.accepted = false
                    else
                        root.leaveSearch()
                }
                Keys.onDownPressed: root.leaveSearch()
            }
        }

        delegate: BaseViewCell {
            id: row
            required property int index
            required property var model

            readonly property int downloadState: model.downloadState
            objectName: "trackRow" + index
            title: model.title
            detail: model.needsNetwork ? qsTrId("NEEDS_NETWORK") : model.artist
            detailNote: model.needsNetwork
            trackState: downloadState
            failed: model.downloadFailed
            wide: root.wide
            length: root.wide ? model.durationText : ""
            selected: root.controller !== null && index === root.controller.selectedRow
            regionOpen: root.controller !== null && root.controller.regionOpen
            progress: root.controller ? root.controller.progressView : null
            ringShown: downloadState === DownloadState.Saving && list.ringOwner === row
            // The keyboard's row, while the list has the keyboard or the row's menu is open.
            cursorShown: root.controller !== null && index === root.controller.cursorRow
                         && (list.activeFocus || (root.madeRowMenu !== null
                                                  && root.madeRowMenu.visible
                                                  && root.madeRowMenu.row === index))
            swipeEnabled: root.controller !== null && root.controller.canDelete
            deletePresent: root.controller !== null && root.controller.deleteButtonRow === index
            deleteShown: root.controller !== null && root.controller.editingRow === index
                         && root.controller.deleteButtonVisible

            Accessible.role: Accessible.ListItem
            Accessible.name: model.accessibleName
                             + (model.needsNetwork ? ", " + qsTrId("NEEDS_NETWORK") : "")
                             + (failed ? ", " + qsTrId("STATE_FAILED")
                                             : downloadState === DownloadState.Queued
                                               ? ", " + qsTrId("STATE_QUEUED")
                                             : downloadState === DownloadState.Saving
                                               ? ", " + qsTrId("STATE_SAVING")
                                             : downloadState === DownloadState.Saved
                                               ? ", " + qsTrId("STATE_SAVED")
                                             : "")
            Accessible.selected: selected

            function takeRing() {
                if (downloadState === DownloadState.Saving)
                    list.ringOwner = row
            }
            function configured() {
                takeRing()
                root.controller.willDisplayRow(index)
            }
            // A row item shows another track when the rows are rewritten in place (a new
            // filter) or when the view reuses it: either way the row is shown anew.
            readonly property string trackKey: model.trackKey
            Component.onCompleted: configured()
            ListView.onReused: {
                visible = true
                configured()
            }
            onTrackKeyChanged: configured()
            // A row item waiting in the view's pool is out of sight but still there: hidden, so
            // that the accessibility tree does not list it among the rows.
            ListView.onPooled: visible = false
            onDownloadStateChanged: takeRing()

            onAccessoryClicked: root.controller.accessoryTapped(index)
            onSwiped: root.controller.showOrHideDelete(index)
            onDeleteClicked: root.controller.didDelete(index)

            TapHandler {
                objectName: "rowTap"
                acceptedButtons: Qt.LeftButton
                longPressThreshold: 0.5
                onTapped: {
                    if (Qt.inputMethod.visible && root.searchField && root.searchField.activeFocus) {
                        root.dismissKeyboard() // the first touch only puts the keyboard away
                        return
                    }
                    root.controller.didSelectRow(row.index)
                }
                onLongPressed: root.controller.handleLongPress(row.index)
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (eventPoint) => root.openRowMenu(row.index, row, eventPoint.position, false)
            }
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            y: list.topMargin + 32 + 40
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            objectName: "nothingFound"
            // Final only once no search of the network's catalogue is on its way.
            visible: list.count === 0 && root.controller !== null
                     && root.controller.searchText.length > 0 && !root.controller.searchPending
            text: qsTrId("NOTHING_FOUND")
            color: ThemePalette.nothingFoundTextColor
            font.family: ThemePalette.regularFontFamily
            font.pixelSize: 15
        }

        // An indicator, not a bar: the right edge belongs to the rows' download buttons.
        ScrollIndicator.vertical: ScrollIndicator {}
    }

    // The spinner of a refresh, at the top of the rows.
    BusyIndicator {
        objectName: "refreshIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        y: list.topMargin + 4
        width: 28
        height: 28
        running: root.controller !== null && root.controller.refreshing
        visible: running
        Accessible.name: qsTrId("REFRESHING")
    }

    // Shift+Tab from the player panel's first control comes back here (it follows the list in
    // the focus chain), to the rows, not to the search field (the list's last Tab stop).
    Item {
        id: listEntry
        objectName: "listFocusEntry"
        z: -1
        activeFocusOnTab: true
        onActiveFocusChanged: if (activeFocus) root.leaveSearch()
    }

    // The row menu is made on the first right-click (or Menu key): a launch builds nothing it
    // hides.
    property var madeRowMenu: null
    function openRowMenu(r, rowItem, point, byKeyboard) {
        if (!madeRowMenu)
            madeRowMenu = rowMenuComponent.createObject(root)
        madeRowMenu.openFor(r, rowItem, point, byKeyboard)
    }
    Component {
        id: rowMenuComponent
        Menu {
            id: rowMenu
            objectName: "rowMenu"
            property int row: -1
            // The download items are there only when they apply.
            property bool canCancel: false
            property bool canRetry: false
            property bool canDownload: false
            // Opened by the keyboard: the keyboard goes back to the rows when it closes.
            property bool byKeyboard: false
            // Opens at the point of the row that was clicked.
            function openFor(r, rowItem, point, keyboard) {
                row = r
                byKeyboard = keyboard
                albumItem.enabled = root.controller.canAssignAlbum(r)
                canCancel = root.controller.canCancelDownload(r)
                canRetry = root.controller.canRetryDownload(r)
                canDownload = root.controller.canDownload(r)
                popup(rowItem, point)
            }
            onClosed: {
                // Unless an item took it elsewhere (the albums screen).
                const focused = rowMenu.Window.activeFocusItem
                if (byKeyboard && (!focused || focused === rowMenu.Window.contentItem))
                    root.leaveSearch()
            }
            // The same as the row's download button: the keyboard's way to it.
            MenuItem {
                objectName: "menuDownload"
                text: qsTrId("DOWNLOAD")
                visible: rowMenu.canDownload
                enabled: visible
                height: visible ? implicitHeight : 0
                onTriggered: root.controller.accessoryTapped(rowMenu.row)
            }
            MenuItem {
                id: albumItem
                objectName: "menuAddToAlbum"
                text: qsTrId("ADD_TO_ALBUM")
                onTriggered: root.controller.handleLongPress(rowMenu.row)
            }
            MenuItem {
                objectName: "menuDelete"
                text: root.controller && root.controller.editingRow === rowMenu.row
                      ? qsTrId("HIDE_DELETE") : qsTrId("DELETE")
                visible: root.controller !== null && root.controller.canDelete
                enabled: visible
                height: visible ? implicitHeight : 0
                onTriggered: root.controller.showOrHideDelete(rowMenu.row)
            }
            MenuItem {
                objectName: "menuCancelDownload"
                text: qsTrId("CANCEL_DOWNLOAD")
                visible: rowMenu.canCancel
                enabled: visible
                height: visible ? implicitHeight : 0
                onTriggered: root.controller.cancelDownload(rowMenu.row)
            }
            MenuItem {
                objectName: "menuRetryDownload"
                text: qsTrId("RETRY_DOWNLOAD")
                visible: rowMenu.canRetry
                enabled: visible
                height: visible ? implicitHeight : 0
                onTriggered: root.controller.retryDownload(rowMenu.row)
            }
        }
    }
}
