import QtQuick
import QtQuick.Controls
import Tunebox

// PLACEHOLDER, replaced at merge by the real player bar of the wide layout. It only keeps the
// interface the shell places at the bottom of the wide window: the panel's controller, the main
// screen's controller, and a height; it draws a plain bar with the loaded track's name.
Rectangle {
    id: bar
    objectName: "playerBar"

    property PlayerView controller
    property MainViewController mainController

    implicitHeight: 64
    color: Qt.rgba(0.137, 0.137, 0.137, 1)
    Accessible.role: Accessible.Pane
    Accessible.name: qsTrId("PLAYER_PANEL")

    Label {
        anchors.verticalCenter: parent.verticalCenter
        x: 20
        width: parent.width - 40
        text: bar.controller ? bar.controller.artist + " — " + bar.controller.title : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: "white"
        font.pixelSize: 15
    }
    // A Tab stop, as the real bar's buttons are.
    Button {
        objectName: "playerBarPlaceholderButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: bar.controller && bar.controller.playing ? "❚❚" : "▶"
        Accessible.name: bar.controller && bar.controller.playing ? qsTrId("PLAYER_PAUSE") : qsTrId("PLAYER_PLAY")
        onClicked: if (bar.mainController) bar.mainController.playerDidPlayOrPause()
    }
}
