import QtQuick
import QtQuick.Controls
import Tunebox

// The main screen.
Item {
    id: page

    property ViewController controller

    Component.onCompleted: controller.viewDidLoad()
    StackView.onActivated: controller.viewDidAppear()
    StackView.onDeactivated: controller.viewDidDisappear()
}
