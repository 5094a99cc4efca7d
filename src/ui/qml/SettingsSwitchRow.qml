import QtQuick
import QtQuick.Controls
import Tunebox

// One switch row of the settings screen: the text and, at the right, the square accessory that
// switches it. The row itself only takes the keyboard (Space or Enter switch it); a click on
// the text does nothing, as on the phone.
FocusScope {
    id: row

    required property SettingObject setting
    // A request for this switch is on its way: the accessory dims until the answer.
    property bool busy: false
    // A focused row is switched by Space: the screens' Space shortcut leaves it alone.
    readonly property bool takesSpace: true

    implicitHeight: ThemePalette.rowHeight
    activeFocusOnTab: true

    Accessible.role: Accessible.CheckBox
    Accessible.name: setting.cellText
    Accessible.checkable: true
    Accessible.checked: setting.isEnabled
    Accessible.onToggleAction: setting.activate()
    Accessible.onPressAction: setting.activate()

    Keys.onSpacePressed: setting.activate()
    Keys.onReturnPressed: setting.activate()
    Keys.onEnterPressed: setting.activate()

    Rectangle {
        anchors.fill: parent
        color: row.activeFocus ? Qt.lighter(ThemePalette.selectionColor, 1.9) : ThemePalette.backgroundColor
    }

    // The text of a cell: the bold 18 px title line of every row.
    Label {
        objectName: "settingText"
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.right: accessory.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: row.setting.cellText
        wrapMode: Text.WordWrap // a long text takes two lines rather than losing its end
        maximumLineCount: 2
        elide: Text.ElideRight
        color: ThemePalette.rowTitleColor
        font.family: ThemePalette.boldFontFamily
        font.bold: true
        font.pixelSize: 18
    }

    ImageElement {
        id: accessory
        objectName: "accessory"
        width: 40
        height: 40
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        opacity: row.busy ? 0.5 : 1
        source: row.setting.isEnabled ? "qrc:/images/success_default.svg"
                                       : "qrc:/images/unchecked_white.svg"
        lineEdge: -1
        lineColor: "transparent"
        fillColor: ThemePalette.selectionColor
        accessibleName: row.setting.cellText
        onTapped: row.setting.activate()
    }

    // The separator: a single line under the row, from the text on.
    Rectangle {
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: ThemePalette.separatorColor
    }
}
