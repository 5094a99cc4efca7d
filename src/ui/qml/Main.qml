import QtQuick
import QtQuick.Controls
import Tunebox

// The one window: the navigation bar over the navigation stack. The stack mirrors the
// application's NavigationController; its bottom item is the hidden root, never shown.
ApplicationWindow {
    id: window
    width: 320
    height: 568
    minimumWidth: 280
    minimumHeight: 400
    visible: true
    color: "white"
    title: Qt.application.displayName

    header: NavigationBar {
        navigation: navigationController
        currentPage: stack.currentItem
    }

    NavigationStackView {
        id: stack
        anchors.fill: parent
        navigation: navigationController
    }
}
