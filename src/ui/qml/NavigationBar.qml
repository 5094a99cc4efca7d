import QtQuick
import QtQuick.Controls
import Tunebox

// The bar over every screen: accent background, the top screen's title in white bold (or the
// screen's own title item), a back button where the screen allows one, else the screen's own
// left item, and the screen's own item in the right-hand slot. A page offers its items as
// Components: leftBarItem, titleItem, rightBarItem.
ToolBar {
    id: bar
    objectName: "navigationBar"

    required property NavigationController navigation
    property Item currentPage
    // The width the wide window's sidebar takes at the left: the bar's own items and title
    // stand over the screen beside it, the application's name over the sidebar.
    property real sidebarInset: 0
    readonly property ViewController topScreen: navigation.topViewController

    implicitHeight: 44

    background: Image {
        source: "image://solid/" + ThemePalette.selectionColor
        fillMode: Image.Stretch
    }

    Label {
        objectName: "barAppName"
        visible: bar.sidebarInset > 0
        x: 20
        width: bar.sidebarInset - 2 * x
        anchors.verticalCenter: parent.verticalCenter
        text: Qt.application.displayName
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: ThemePalette.barTextColor
        font.family: ThemePalette.boldFontFamily
        font.bold: true
        font.pixelSize: ThemePalette.barTitleFontSize
        Accessible.ignored: true
    }

    Row {
        id: leftItems
        anchors.left: parent.left
        anchors.leftMargin: 4 + bar.sidebarInset
        anchors.verticalCenter: parent.verticalCenter

        BarButton {
            id: backButton
            objectName: "backButton"
            visible: bar.topScreen !== null && !bar.topScreen.hidesBackButton
                     && bar.navigation.depth > 1
            text: qsTrId("BACK")
            iconSource: "qrc:/images/back.svg"
            onClicked: bar.navigation.popViewControllerAnimated(true)
        }
        Loader {
            objectName: "leftBarItem"
            active: !backButton.visible
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: bar.currentPage && bar.currentPage.leftBarItem
                             ? bar.currentPage.leftBarItem : null
        }
    }

    // Centred in the bar; where the items on the sides leave too little room for that (the
    // offline mark comes and goes), as near the centre as they allow, shortened if need be.
    Loader {
        objectName: "titleItem"
        readonly property real freeLeft: leftItems.x + leftItems.width + 4
        readonly property real freeRight: rightItems.x - 4
        anchors.verticalCenter: parent.verticalCenter
        width: item ? Math.max(0, Math.min(item.implicitWidth, freeRight - freeLeft)) : 0
        // The centre of the screen's part of the bar (beside the wide window's sidebar).
        x: Math.max(freeLeft, Math.min((parent.width + bar.sidebarInset - width) / 2,
                                       freeRight - width))
        sourceComponent: bar.currentPage && bar.currentPage.titleItem
                         ? bar.currentPage.titleItem : null
    }

    Label {
        id: titleLabel
        objectName: "navigationTitle"
        visible: !(bar.currentPage && bar.currentPage.titleItem)
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: bar.sidebarInset / 2
        width: Math.min(implicitWidth, bar.width - bar.sidebarInset - 2 * 72)
        text: bar.topScreen ? bar.topScreen.title : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: ThemePalette.barTextColor
        font.family: ThemePalette.boldFontFamily
        font.bold: true
        font.pixelSize: ThemePalette.barTitleFontSize
        Accessible.role: Accessible.TitleBar
        Accessible.name: text
    }

    Row {
        id: rightItems
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        // Offline: a small mark, named and explained for every reader.
        Image {
            objectName: "offlineMark"
            visible: !Connectivity.online
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/images/offline_white.svg"
            sourceSize: Qt.size(22, 22)
            Accessible.role: Accessible.Indicator
            Accessible.name: qsTrId("OFFLINE")
            Accessible.description: qsTrId("OFFLINE_HINT")
            HoverHandler { id: offlineHover }
            ToolTip.visible: offlineHover.hovered
            ToolTip.text: qsTrId("OFFLINE_HINT")
        }
        BusyIndicator {
            objectName: "networkActivity"
            running: NetworkActivity.visible
            visible: running
            width: 18
            height: 18
            palette.dark: ThemePalette.barTextColor
            Accessible.name: qsTrId("NETWORK_ACTIVITY")
        }
        Loader {
            objectName: "rightBarItem"
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: bar.currentPage && bar.currentPage.rightBarItem
                             ? bar.currentPage.rightBarItem : null
        }
    }
}
