import QtQuick
import QtQuick.Controls
import Tunebox

// The settings screen: three switch rows, each with a square accessory that shows a check mark
// on the accent colour when on and a white square in an accent frame when off, and below them
// the community-page and sign-out buttons. Every tap goes to the controller.
Item {
    id: page

    required property SettingsScreenController controller
    // The screen's own back button, for the bar's left-hand slot.
    property Component leftBarItem: Component {
        BarButton {
            objectName: "settingsBack"
            text: qsTrId("BACK")
            iconSource: "qrc:/images/arrow_white_back.svg"
            onClicked: page.controller.back()
        }
    }

    // On a wide window the rows keep a readable width, centred.
    readonly property real contentWidth: Math.min(width, 560)

    Component.onCompleted: controller.viewDidLoad()
    StackView.onActivated: controller.viewDidAppear()
    StackView.onDeactivated: controller.viewDidDisappear()

    Connections {
        target: page.controller
        function onLogoutConfirmationRequested() { logoutDialog.open() }
    }

    Rectangle {
        anchors.fill: parent
        color: ThemePalette.settingsBackdropColor
        visible: page.width > page.contentWidth
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.y + content.height + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: (flick.width - width) / 2
            // Centred on a wide window, the rows stand clear of the bar.
            y: page.width > page.contentWidth ? 16 : 0
            width: page.contentWidth

            Repeater {
                model: page.controller.rows
                delegate: SettingsSwitchRow {
                    required property SettingObject modelData
                    required property int index
                    width: content.width
                    setting: modelData
                    objectName: "settingRow_" + modelData.objectName
                    busy: index === 0 && page.controller.broadcastPending
                }
            }

            // The footer: a 53 px slot per button, the button 5 px below its slot's top.
            Item {
                width: content.width
                height: 53 * page.controller.buttons.length

                Repeater {
                    model: page.controller.buttons
                    delegate: Button {
                        id: footerButton
                        required property SettingObject modelData
                        required property int index
                        objectName: "settingButton_" + modelData.objectName
                        x: 10
                        y: 5 + 53 * index
                        width: parent.width - 20
                        height: 43
                        text: modelData.cellText
                        font.family: ThemePalette.boldFontFamily
                        font.bold: true
                        font.pixelSize: 16
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        contentItem: Label {
                            text: footerButton.text
                            font: footerButton.font
                            color: ThemePalette.filledButtonTextColor
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 3
                            color: footerButton.down ? Qt.darker(footerButton.modelData.color, 1.2)
                                                     : footerButton.modelData.color
                            border.width: footerButton.visualFocus ? 2 : 0
                            border.color: Qt.darker(footerButton.modelData.color, 1.6)
                        }
                        onClicked: modelData.activate()
                    }
                }
            }

            // Shown only when the documents folder could not be used.
            Label {
                objectName: "storageNotice"
                visible: text.length > 0
                x: 10
                width: content.width - 20
                text: page.controller.storageNotice
                wrapMode: Text.WordWrap
                color: ThemePalette.noticeTextColor
                font.family: ThemePalette.regularFontFamily
                font.pixelSize: 14
            }
        }
    }

    Dialog {
        id: logoutDialog
        objectName: "logoutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 300, 360)
        modal: true
        focus: true
        title: qsTrId("SETTINGS_LOGOUT")
        font.family: ThemePalette.regularFontFamily

        Label {
            width: logoutDialog.availableWidth
            text: qsTrId("CONFIRM_LOGOUT")
            wrapMode: Text.WordWrap
            color: ThemePalette.dialogTextColor
            font.pixelSize: 15
        }

        footer: DialogButtonBox {
            Button {
                objectName: "logoutCancel"
                text: qsTrId("CANCEL")
                flat: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "logoutConfirm"
                text: qsTrId("OK")
                flat: true
                palette.buttonText: ThemePalette.redColor
                font.bold: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        onAccepted: page.controller.alertView(1)
        onRejected: page.controller.alertView(0)
    }
}
