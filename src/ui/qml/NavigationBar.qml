import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunebox

// The bar over every screen: accent background, the top screen's title in white bold, a back
// button where the screen allows one, and the screen's own item in the right-hand slot.
ToolBar {
    id: bar
    objectName: "navigationBar"

    property NavigationController navigation
    property Item currentPage
    readonly property ViewController topScreen: navigation ? navigation.topViewController : null

    implicitHeight: 44

    background: Image {
        source: "image://solid/" + ThemePalette.selectionColor
        fillMode: Image.Stretch
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 8
        spacing: 4

        BarButton {
            id: backButton
            objectName: "backButton"
            visible: bar.topScreen !== null && !bar.topScreen.hidesBackButton && bar.navigation.depth > 1
            text: qsTrId("BACK")
            iconSource: "qrc:/images/back.svg"
            onClicked: bar.navigation.popViewControllerAnimated(true)
        }
        Item { Layout.fillWidth: true; visible: !backButton.visible; implicitWidth: 1 }
        Item { Layout.preferredWidth: 28; visible: backButton.visible }
    }

    Label {
        id: titleLabel
        objectName: "navigationTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, bar.width - 2 * 72)
        text: bar.topScreen ? bar.topScreen.title : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: "white"
        font.family: ThemePalette.boldFontFamily
        font.bold: true
        font.pixelSize: ThemePalette.barTitleFontSize
        Accessible.role: Accessible.TitleBar
        Accessible.name: text
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        BusyIndicator {
            objectName: "networkActivity"
            running: NetworkActivity.visible
            visible: running
            width: 18
            height: 18
            palette.dark: "white"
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
