import QtQuick
import QtQuick.Controls
import Tunebox

// The one window: the navigation bar over the navigation stack. The stack mirrors the
// application's NavigationController; its bottom item is the hidden root, never shown.
// From 700 px of width, while the main screen is the root (signed in), the window is laid out
// for a desktop: the sections in a sidebar at the left, the stack (the list, or the settings
// screen in its place) beside it, and the player bar at the bottom. Narrower, it is the
// phone's layout. A change of layout keeps every screen as it is.
ApplicationWindow {
    id: window
    width: 320
    height: 568
    minimumWidth: 280
    minimumHeight: 400
    visible: true
    color: ThemePalette.backgroundColor
    title: Qt.application.displayName

    // The application's one navigation stack, given when the window is made.
    required property NavigationController navigationController

    readonly property bool wide: width >= 700
    readonly property int sidebarWidth: 220
    // The main screen's page and controller while it is the root of the stack.
    readonly property Item mainPage: {
        stack.currentItem // follows pushes, pops and a replaced root
        const page = stack.depth > 1 ? stack.get(1, StackView.DontLoad) : null
        return page && page.objectName === "mainScreen" ? page : null
    }
    readonly property MainScreenController mainController: mainPage ? mainPage.controller : null
    readonly property bool desktopLayout: wide && mainController !== null

    header: NavigationBar {
        navigation: window.navigationController
        currentPage: stack.currentItem
        sidebarInset: window.desktopLayout ? window.sidebarWidth : 0
    }

    NavigationStackView {
        id: stack
        anchors.fill: parent
        anchors.leftMargin: window.desktopLayout ? window.sidebarWidth : 0
        clip: window.desktopLayout
        navigation: window.navigationController
    }

    // After the stack in the keyboard's order: Tab goes from the list to the sidebar, then to
    // the player bar.
    Loader {
        id: sidebar
        objectName: "sidebarLoader"
        active: window.desktopLayout
        width: window.sidebarWidth
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        sourceComponent: Sidebar {
            controller: window.mainController
            navigation: window.navigationController
        }
    }

    // Below the list, not over it; while a track is loaded.
    footer: Loader {
        id: playerBar
        objectName: "playerBarLoader"
        active: window.desktopLayout
        visible: active && window.mainController.playerView.showed
        height: visible && item ? item.implicitHeight : 0
        sourceComponent: PlayerBar {
            controller: window.mainController.playerView
            mainController: window.mainController
        }
    }
}
