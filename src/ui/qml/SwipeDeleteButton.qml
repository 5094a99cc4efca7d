import QtQuick
import QtQuick.Controls
import Tunebox

// The delete button that a horizontal drag on a row swipes in: put it inside the row (it fills
// it). It reports each drag across the row as swiped(); the list's controller (BaseViewList)
// decides whether the row shows the button (present), and whether it is fading in (shown) or
// out. The button fades over fadeDuration and takes presses up to 15 px around it. A row that
// watches its drags itself (the album rows) turns swipeEnabled off and names the button with
// buttonName.
Item {
    id: swipe

    property bool present: false
    property bool shown: false
    property bool swipeEnabled: true
    property int fadeDuration: 300
    property real rightMargin: 15
    // How far a drag must go across the row to count as a swipe.
    property real swipeDistance: 24
    property string buttonName: "deleteButton"
    readonly property alias button: deleteButton

    signal swiped()
    signal deleteClicked()

    anchors.fill: parent

    DragHandler {
        id: drag
        objectName: "swipeDrag"
        target: null
        enabled: swipe.swipeEnabled
        xAxis.enabled: true
        yAxis.enabled: false
        property real distance: 0
        onTranslationChanged: distance = translation.x
        onActiveChanged: {
            if (active) {
                distance = 0
            } else if (Math.abs(distance) >= swipe.swipeDistance) {
                swipe.swiped()
            }
        }
    }

    AbstractButton {
        id: deleteButton
        objectName: swipe.buttonName
        anchors.right: parent.right
        anchors.rightMargin: swipe.rightMargin
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: image.implicitWidth
        implicitHeight: image.implicitHeight
        visible: swipe.present
        enabled: swipe.present && swipe.shown
        focusPolicy: Qt.NoFocus // as the row's accessory: a click leaves the focus alone
        opacity: swipe.present && swipe.shown ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: swipe.fadeDuration }
        }
        containmentMask: HitTestArea {
            target: deleteButton
            top: -15; left: -15; bottom: -15; right: -15
        }
        text: qsTrId("DELETE")
        Accessible.role: Accessible.Button
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        ToolTip.delay: 800
        contentItem: Image {
            id: image
            source: "qrc:/images/delete.svg"
            sourceSize: Qt.size(64, 32)
            opacity: deleteButton.pressed ? 0.75 : 1
            Accessible.ignored: true
        }
        background: null
        onClicked: swipe.deleteClicked()
    }
}
