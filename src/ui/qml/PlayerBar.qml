import QtQuick
import QtQuick.Controls
import Tunebox

// The player as a bar at the foot of a wide window, below the list: previous, play/pause and
// next; the playing track's title and artist; the scrub line between the elapsed and the
// remaining time; repeat and the volume control. It draws the same controller as the narrow
// panel (PlayerView.qml) and makes the same calls: play/pause, previous and next are the
// panel's tap and swipes (the media keys' way too), a press or drag on the line scrubs as a
// held press on the panel does, and the release seeks. Left and Right on the focused line
// move playback by SeekStep seconds.
//
// The bar shows what is loaded: `loaded` is true exactly while the panel would show; the
// parent binds the bar's place (height or visibility) to it. Tab goes play, previous, next,
// the line, repeat, volume.
Item {
    id: bar

    property PlayerViewController controller
    property MainScreenController mainController

    // True while a track is loaded (the panel's own rule: shown from the first play until a
    // stop).
    readonly property bool loaded: controller !== null && controller.showed
    readonly property int seekStep: 5
    readonly property color background: ThemePalette.playerColor
    readonly property color lineColor: ThemePalette.playerLineColor
    readonly property color dimText: ThemePalette.playerDimTextColor

    objectName: "playerBar"
    implicitHeight: 68
    visible: loaded

    Accessible.role: Accessible.Pane
    Accessible.name: qsTrId("PLAYER_PANEL")

    Rectangle {
        anchors.fill: parent
        color: bar.background
    }
    // The edge against the list above.
    Rectangle {
        width: parent.width
        height: 1
        color: bar.lineColor
    }

    // The three transport buttons at the left: previous, play/pause (round, in the accent
    // colour), next. Declared play first: Tab reaches it before the other two.
    readonly property real buttonSize: 44
    readonly property real playSize: 48
    readonly property real centreY: Math.round(height / 2)

    ImageElement {
        id: playButton
        objectName: "barPlayButton"
        x: previousButton.x + previousButton.width + 6
        y: bar.centreY - height / 2
        width: bar.playSize
        height: bar.playSize
        radius: width / 2
        source: bar.controller ? bar.controller.playImage : ""
        fillColor: ThemePalette.playColor
        accessibleName: bar.controller && bar.controller.playing ? qsTrId("PLAYER_PAUSE")
                                                                 : qsTrId("PLAYER_PLAY")
        onTapped: bar.controller.handleSingleTap()
    }
    ImageElement {
        id: previousButton
        objectName: "barPreviousButton"
        x: 14
        y: bar.centreY - height / 2
        width: bar.buttonSize
        height: bar.buttonSize
        radius: width / 2
        source: "qrc:/images/previous.svg"
        accessibleName: qsTrId("PLAYER_PREVIOUS")
        onTapped: bar.controller.handleSwipeLeft()
    }
    ImageElement {
        id: nextButton
        objectName: "barNextButton"
        x: playButton.x + playButton.width + 6
        y: bar.centreY - height / 2
        width: bar.buttonSize
        height: bar.buttonSize
        radius: width / 2
        source: "qrc:/images/next.svg"
        accessibleName: qsTrId("PLAYER_NEXT")
        onTapped: bar.controller.handleSwipeRight()
    }

    // The track: the title over the artist.
    Item {
        id: track
        x: nextButton.x + nextButton.width + 18
        width: Math.round(Math.max(120, Math.min(300, bar.width * 0.2)))
        height: bar.height
        Text {
            objectName: "barTitle"
            y: bar.centreY - height - 1
            width: parent.width
            text: bar.controller ? bar.controller.title : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: ThemePalette.playerTextColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: 15
        }
        Text {
            objectName: "barArtist"
            y: bar.centreY + 1
            width: parent.width
            text: bar.controller ? bar.controller.artist : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: bar.dimText
            font.family: ThemePalette.regularFontFamily
            font.pixelSize: 13
        }
    }

    // The scrub line between the elapsed and the remaining time. A press anywhere on its
    // band puts the place there at once (the times follow); a drag moves it; the release
    // seeks the engine. Focused, Left and Right move playback by seekStep seconds.
    Item {
        id: scrub
        objectName: "barScrub"
        x: track.x + track.width + 24
        width: repeatButton.x - 20 - x
        height: bar.height
        activeFocusOnTab: true

        Accessible.role: Accessible.Slider
        Accessible.name: qsTrId("PLAYER_POSITION")
        Accessible.focusable: true
        Accessible.description: bar.controller ? bar.controller.elapsedText + " / "
                                                 + bar.controller.remainingText : ""

        Keys.onLeftPressed: bar.controller.seekBy(-bar.seekStep)
        Keys.onRightPressed: bar.controller.seekBy(bar.seekStep)

        // The place drawn: follows the controller's with its short animation (not the line's
        // width, which follows the window at once).
        property real shownProgress: bar.controller ? bar.controller.progress : 0
        Behavior on shownProgress {
            enabled: bar.controller !== null && bar.controller.progressAnimationMs > 0
            NumberAnimation {
                duration: bar.controller ? bar.controller.progressAnimationMs : 0
                easing.type: Easing.Linear
            }
        }

        Text {
            id: elapsed
            objectName: "barTimeLost"
            width: 52
            anchors.verticalCenter: parent.verticalCenter
            text: bar.controller ? bar.controller.elapsedText : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            color: bar.dimText
            font.family: ThemePalette.regularFontFamily
            font.pixelSize: 12
        }
        Text {
            id: remaining
            objectName: "barTimeLeft"
            x: parent.width - width
            width: 52
            anchors.verticalCenter: parent.verticalCenter
            text: bar.controller ? bar.controller.remainingText : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: bar.dimText
            font.family: ThemePalette.regularFontFamily
            font.pixelSize: 12
        }

        // The line itself, with the part played in the accent colour and a knob at the place.
        Item {
            id: line
            objectName: "barScrubLine"
            x: elapsed.width + 12
            width: remaining.x - 12 - x
            height: 4
            y: bar.centreY - height / 2
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: ThemePalette.scrubTrackColor
            }
            Rectangle {
                objectName: "barScrubFill"
                width: scrub.shownProgress * line.width
                height: parent.height
                radius: 2
                color: ThemePalette.playColor
            }
            Rectangle {
                objectName: "barScrubKnob"
                readonly property bool big: drag.pressed || drag.containsMouse || scrub.activeFocus
                width: big ? 14 : 10
                height: width
                radius: width / 2
                x: Math.round(scrub.shownProgress * line.width - width / 2)
                y: Math.round(line.height / 2 - height / 2)
                color: ThemePalette.scrubKnobColor
            }
        }

        // The focus ring around the line and its times.
        Rectangle {
            x: elapsed.x - 6
            width: parent.width - x + 6
            y: bar.centreY - 15
            height: 30
            radius: 4
            visible: scrub.activeFocus
            color: "transparent"
            border.color: ThemePalette.focusRingColor
            border.width: 1
        }

        // The band the pointer takes: the line's width, most of the bar's height.
        MouseArea {
            id: drag
            objectName: "barScrubArea"
            x: line.x - 6
            width: line.width + 12
            y: 8
            height: bar.height - 16
            hoverEnabled: true
            preventStealing: true
            cursorShape: Qt.PointingHandCursor

            function lineX(mouseX) { return mouseX - (line.x - x) }
            function report(state, mouseX) {
                bar.controller.longTapRecognizer(state, lineX(mouseX), line.width)
            }

            onPressed: (mouse) => report(PlayerViewController.GestureBegan, mouse.x)
            onPositionChanged: (mouse) => {
                if (pressed)
                    report(PlayerViewController.GestureChanged, mouse.x)
            }
            onReleased: (mouse) => report(PlayerViewController.GestureEnded, mouse.x)
            onCanceled: report(PlayerViewController.GestureCancelled, line.x - x)
        }
    }

    // Repeat and the volume control at the right end.
    ImageElement {
        id: repeatButton
        objectName: "barRepeatButton"
        x: volume.x - width - 4
        y: bar.centreY - height / 2
        width: bar.buttonSize
        height: bar.buttonSize
        radius: width / 2
        source: bar.controller ? bar.controller.repeatImage : ""
        accessibleName: bar.controller && bar.controller.repeatOn ? qsTrId("PLAYER_REPEAT_ON")
                                                                  : qsTrId("PLAYER_REPEAT_OFF")
        Accessible.checkable: true
        Accessible.checked: bar.controller !== null && bar.controller.repeatOn
        onTapped: bar.controller.repeatTap()
    }
    VolumeControl {
        id: volume
        x: bar.width - width - 14
        y: bar.centreY - height / 2
        width: bar.buttonSize
        height: bar.buttonSize
        controller: bar.controller
        bounds: bar
        opensAbove: true
        radius: width / 2
    }
}
