import QtQuick
import QtQuick.Controls
import QtWebEngine
import Tunebox

// The sign-in screen: the network's pages in a web view that the controller shows, hides and
// loads; every load is reported back to it.
Item {
    id: page

    required property WebAuthScreenController controller
    // The spinner in the bar's right-hand slot while a page loads.
    property Component rightBarItem: Component {
        BusyIndicator {
            objectName: "authIndicator"
            running: page.controller.loading
            visible: running
            width: 24
            height: 24
            palette.dark: ThemePalette.barTextColor
            Accessible.name: qsTrId("AUTH_LOADING")
        }
    }

    Component.onCompleted: controller.viewDidLoad()
    StackView.onActivated: controller.viewDidAppear()
    StackView.onDeactivated: controller.viewDidDisappear()

    Connections {
        target: page.controller
        function onLoadRequested() { webView.url = page.controller.requestUrl }
    }

    WebEngineView {
        id: webView
        objectName: "webAuthView"
        anchors.fill: parent
        visible: page.controller.webViewShown
        Accessible.role: Accessible.Document
        Accessible.name: qsTrId("AUTH_PAGE")

        // The main frame stays on the sign-in pages; the controller sends other addresses to
        // the browser.
        onNavigationRequested: function(request) {
            if (request.isMainFrame && !page.controller.acceptNavigation(request.url))
                request.reject()
        }
        // Handled, so that the web engine does not print the page's console itself.
        onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceID) {
            page.controller.webViewConsoleMessage(message, lineNumber, sourceID)
        }
        onLoadingChanged: function(request) {
            if (request.status === WebEngineView.LoadStartedStatus)
                page.controller.webViewDidStartLoad()
            else if (request.status === WebEngineView.LoadSucceededStatus)
                page.controller.webViewDidFinishLoad(webView.url)
            else if (request.status === WebEngineView.LoadFailedStatus)
                page.controller.webViewDidFailLoad(request.errorString, request.errorCode)
            else if (request.status === WebEngineView.LoadStoppedStatus)
                page.controller.webViewDidStopLoad()
        }
    }

    Column {
        objectName: "authFailed"
        visible: page.controller.failed
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 360)
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/images/offline.svg"
            sourceSize: Qt.size(64, 64)
            Accessible.ignored: true
        }
        Label {
            width: parent.width
            text: qsTrId("AUTH_FAILED")
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: ThemePalette.noticeTextColor
            font.family: ThemePalette.regularFontFamily
            font.pixelSize: 15
        }
        Button {
            id: retryButton
            objectName: "authRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 240)
            height: 40
            text: qsTrId("AUTH_RETRY")
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: 15
            Accessible.name: text
            contentItem: Label {
                text: retryButton.text
                font: retryButton.font
                color: ThemePalette.filledButtonTextColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 4
                color: retryButton.down ? Qt.darker(ThemePalette.selectionColor, 1.2)
                                        : ThemePalette.selectionColor
            }
            onClicked: page.controller.retry()
        }
    }
}
