import QtQuick
import QtQuick.Controls
import Tunebox

// A row of a list: a bold title over a bold detail line, white, the accent colour when
// selected. A track row (trackState a DownloadState) shows its download accessory at the right
// end (a track in DownloadState.None whose last download failed shows a warning that retries
// when tapped); an album row (trackState -1) shows none. The delete button, when the list
// lends it, takes the accessory's place.
// In the wide form (a desktop window) the track's length stands before the accessory, and
// where the row is wide enough the detail line moves up beside the title, on one line.
Rectangle {
    id: cell

    property string title
    property string detail
    // The detail line is a short note about the row (drawn in the accent colour).
    property bool detailNote: false
    property int trackState: -1
    property bool failed: false
    property bool selected: false
    property bool regionOpen: true
    // The running download's progress (CircularProgress) and whether this row draws it.
    property CircularProgress progress: null
    property bool ringShown: false
    // The keyboard's cursor is on this row: a dark ring with a white line inside it, which
    // reads on the white row and on the selected (accent) one alike.
    property bool cursorShown: false
    // The wide form, and the length it shows ("m:ss"; empty when unknown).
    property bool wide: false
    property string length
    // From this width of the text area on, the wide form puts the detail beside the title.
    property real oneLineWidth: 440
    readonly property bool oneLine: wide && texts.width >= oneLineWidth
    property alias deletePresent: swipe.present
    property alias deleteShown: swipe.shown
    property alias swipeEnabled: swipe.swipeEnabled
    readonly property alias accessoryButton: accessoryButton
    readonly property alias progressRing: ringBox
    readonly property alias deleteButton: swipe.button

    signal accessoryClicked()
    signal swiped()
    signal deleteClicked()

    width: ListView.view ? ListView.view.width : 320
    height: ThemePalette.rowHeight
    color: selected ? ThemePalette.selectionColor : ThemePalette.backgroundColor

    BaseViewCellController {
        id: decision
        state: cell.trackState
        regionOpen: cell.regionOpen
        failed: cell.failed
        selected: cell.selected
    }

    readonly property bool hasAccessory: decision.accessory !== BaseViewCellController.NoAccessory
                                         && !swipe.present

    // The title over the detail line; in the one-line form the detail (a lighter artist)
    // follows the title on its baseline. When both do not fit, the title keeps at least three
    // fifths of the line and both are cut with an ellipsis.
    Item {
        id: texts
        objectName: "rowText"
        // Offline, a track that is not downloaded cannot play: its row reads fainter (not while
        // it notes why).
        readonly property real faint: cell.trackState >= 0 && cell.trackState !== DownloadState.Saved
                                      && !cell.detailNote && !Connectivity.online ? 0.45 : 1
        opacity: faint
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.right: cell.wide ? lengthText.left : accessoryArea.left
        anchors.rightMargin: cell.wide ? 20 : 10
        height: parent.height

        readonly property real gap: 12
        readonly property real blockHeight: titleText.height
                                            + (detailText.visible ? 3 + detailText.height : 0)
        readonly property real titleWidth: cell.oneLine
                                           ? Math.min(titleText.implicitWidth,
                                                      Math.max(width * 0.6,
                                                               width - gap - detailText.implicitWidth))
                                           : width

        Text {
            id: titleText
            objectName: "titleLine"
            y: cell.oneLine ? Math.round((cell.height - height) / 2)
                            : Math.round((cell.height - texts.blockHeight) / 2)
            width: texts.titleWidth
            text: cell.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: cell.selected ? ThemePalette.selectedRowTextColor : ThemePalette.rowTitleColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: 18
        }
        Text {
            id: detailText
            x: cell.oneLine ? texts.titleWidth + texts.gap : 0
            y: cell.oneLine ? titleText.y + titleText.baselineOffset - baselineOffset
                            : titleText.y + titleText.height + 3
            width: cell.oneLine ? Math.max(0, texts.width - x) : texts.width
            text: cell.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            objectName: "detailLine"
            visible: text.length > 0 && width > 0
            color: cell.selected ? ThemePalette.selectedRowDetailColor
                 : cell.detailNote ? ThemePalette.playColor
                 : cell.oneLine ? ThemePalette.wideRowDetailColor : ThemePalette.rowDetailColor
            font.family: cell.oneLine && !cell.detailNote ? ThemePalette.regularFontFamily
                                                          : ThemePalette.boldFontFamily
            font.bold: !cell.oneLine || cell.detailNote
            font.pixelSize: cell.oneLine ? 16 : 13
        }
    }

    // The wide form's length, right-aligned in a column of its own before the accessory.
    Text {
        id: lengthText
        objectName: "lengthText"
        visible: cell.wide
        opacity: texts.faint
        anchors.right: accessoryArea.left
        anchors.rightMargin: accessoryArea.width > 0 ? 18 : 0
        y: cell.oneLine ? titleText.y + titleText.baselineOffset - baselineOffset
                        : Math.round((cell.height - height) / 2)
        width: cell.wide ? 56 : 0
        text: cell.wide ? cell.length : ""
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        color: cell.selected ? ThemePalette.selectedRowDetailColor : ThemePalette.wideRowDetailColor
        font.family: ThemePalette.regularFontFamily
        font.pixelSize: 15
    }

    // The accessory's place at the right end; the delete button covers it while lent.
    Item {
        id: accessoryArea
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.verticalCenter: parent.verticalCenter
        width: swipe.present ? swipe.button.width
                             : (cell.hasAccessory ? Math.max(decision.progressSize,
                                                             decision.imageSize.width) : 0)
        height: decision.progressSize

        AbstractButton {
            id: accessoryButton
            objectName: "accessoryButton"
            anchors.centerIn: parent
            visible: cell.hasAccessory && decision.accessory === BaseViewCellController.ButtonAccessory
            enabled: decision.accessoryEnabled
            // A click on it leaves the keyboard focus where it was (the list's keys, Space for
            // play and pause), and Tab goes from the search field to the list, not through
            // every row's button.
            focusPolicy: Qt.NoFocus
            width: decision.imageSize.width
            height: decision.imageSize.height
            containmentMask: HitTestArea {
                target: accessoryButton
                top: decision.hitTestInset; left: decision.hitTestInset
                bottom: decision.hitTestInset; right: decision.hitTestInset
            }
            text: cell.trackState === DownloadState.None && cell.failed ? qsTrId("STATE_FAILED")
                : cell.trackState === DownloadState.None ? qsTrId("DOWNLOAD")
                : cell.trackState === DownloadState.Queued ? qsTrId("STATE_QUEUED")
                : cell.trackState === DownloadState.Saved ? qsTrId("STATE_SAVED") : ""
            Accessible.role: Accessible.Button
            Accessible.name: text
            ToolTip.visible: hovered && text.length > 0
            ToolTip.text: text
            ToolTip.delay: 800
            background: null
            contentItem: Image {
                source: accessoryButton.pressed || accessoryButton.hovered && !accessoryButton.enabled
                        ? decision.highlightedImage : decision.normalImage
                sourceSize: decision.imageSize
            }
            onClicked: cell.accessoryClicked()
        }

        // State 2: the ring of the running download with the image above it.
        Item {
            id: ringBox
            objectName: "progressRing"
            anchors.centerIn: parent
            width: decision.progressSize
            height: decision.progressSize
            visible: cell.hasAccessory && decision.accessory === BaseViewCellController.ProgressAccessory
            Accessible.role: Accessible.ProgressBar
            Accessible.name: qsTrId("STATE_SAVING")

            readonly property real value: cell.ringShown && cell.progress
                                          ? cell.progress.displayedProgress : 0
            readonly property real lineWidth: Math.max(2, width * 0.12)

            Canvas {
                id: ringCanvas
                anchors.fill: parent
                renderStrategy: Canvas.Immediate
                readonly property real value: ringBox.value
                readonly property bool onAccent: cell.selected
                onValueChanged: requestPaint()
                onOnAccentChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const lw = ringBox.lineWidth
                    const r = (width - lw) / 2
                    ctx.lineWidth = lw
                    const light = cell.progress ? cell.progress.progressTintColor
                                               : ThemePalette.progressRingTrackColor
                    // On a white row: a faint full circle, the part done in the accent colour.
                    // On a selected (accent) row: the ring's own tints, a clear track and the
                    // part done in light grey.
                    const track = onAccent ? (cell.progress ? cell.progress.trackTintColor
                                                            : "transparent")
                                           : light
                    ctx.strokeStyle = track
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                    ctx.stroke()
                    // The part done, clockwise from the top.
                    if (value > 0) {
                        ctx.strokeStyle = onAccent ? light : ThemePalette.playColor
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, r, -Math.PI / 2,
                                -Math.PI / 2 + 2 * Math.PI * value)
                        ctx.stroke()
                    }
                }
            }
            Image {
                objectName: "ringImage"
                anchors.centerIn: parent
                source: decision.normalImage
                sourceSize: decision.imageSize
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: ThemePalette.separatorColor
        visible: !cell.selected
    }

    Rectangle {
        objectName: "cursorRing"
        anchors.fill: parent
        anchors.margins: 1
        visible: cell.cursorShown
        color: "transparent"
        radius: 3
        border.width: 2
        border.color: ThemePalette.cursorRingColor
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 2
            color: "transparent"
            border.width: 1
            border.color: ThemePalette.cursorRingInnerColor
        }
    }

    SwipeDeleteButton {
        id: swipe
        fadeDuration: decision.fadeDuration
        onSwiped: cell.swiped()
        onDeleteClicked: cell.deleteClicked()
    }
}
