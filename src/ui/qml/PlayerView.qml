import QtQuick
import QtQuick.Controls
import Tunebox

// The player panel: a play/pause button, the playing track with its times and progress fill,
// and the repeat switch, in one row that slides down over the top of the track list. It
// draws its controller and forwards gestures:
// - a drag right, left or up anywhere on it (or Ctrl+Right, Ctrl+Left, Ctrl+Down while it
//   shows) is the next track, the previous track, stop;
// - a press held for a moment on the middle scrubs; the release seeks;
// - the speaker between the two times opens the volume slider under the panel;
//   Ctrl+Shift+Up and Ctrl+Shift+Down raise and lower the volume at any time.
// Its parent should clip it: when hidden it waits just above the top edge.
Item {
    id: panel

    required property PlayerViewController controller

    // How far a drag must go to count as a swipe, and how long a press on the middle must be
    // held before it scrubs.
    readonly property real swipeDistance: 24
    property int scrubHoldMs: 50

    objectName: "playerView"
    width: parent ? parent.width : 320
    height: controller.panelHeight
    y: controller.showed ? 0 : -height
    visible: y > -height
    clip: true

    Accessible.role: Accessible.Pane
    Accessible.name: qsTrId("PLAYER_PANEL")

    Behavior on y {
        NumberAnimation {
            duration: panel.controller.showAnimationMs
            easing.type: Easing.InQuad
        }
    }

    Shortcut {
        sequences: ["Ctrl+Right"]
        enabled: panel.controller.showed
        onActivated: panel.controller.handleSwipeRight()
    }
    Shortcut {
        sequences: ["Ctrl+Left"]
        enabled: panel.controller.showed
        onActivated: panel.controller.handleSwipeLeft()
    }
    Shortcut {
        sequences: ["Ctrl+Down"]
        enabled: panel.controller.showed
        onActivated: panel.controller.handleSwipeUpFrom()
    }

    Shortcut {
        sequences: ["Ctrl+Shift+Up"]
        onActivated: panel.controller.volumeUp()
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Down"]
        onActivated: panel.controller.volumeDown()
    }

    Rectangle {
        anchors.fill: parent
        color: ThemePalette.playerColor
    }

    // The middle area: the fill, the two times, the title and the artist. The title sits
    // above the artist, and both above the times, each on a line of its own.
    Rectangle {
        id: middle
        objectName: "playerMiddle"
        x: playButton.width
        width: panel.width - playButton.width - repeatButton.width
        height: panel.height
        color: ThemePalette.playerColor
        Accessible.role: Accessible.ProgressBar
        Accessible.name: qsTrId("PLAYER_POSITION")
        // A progress bar's children are not read out: the track is told here with the times.
        Accessible.description: panel.controller.title + ", " + panel.controller.artist + ", "
                                + panel.controller.timeLost + " / " + panel.controller.timeLeft

        Rectangle {
            id: fill
            objectName: "playerProgress"
            width: panel.controller.progress * middle.width
            height: middle.height
            color: ThemePalette.playerProgressColor
            Behavior on width {
                enabled: panel.controller.progressAnimationMs > 0
                NumberAnimation {
                    duration: panel.controller.progressAnimationMs
                    easing.type: Easing.Linear
                }
            }
        }
        Text {
            objectName: "playerTimeLeft"
            x: middle.width - 65
            y: middle.height - 17
            width: 60
            height: 17
            text: panel.controller.timeLeft
            textFormat: Text.PlainText
            color: ThemePalette.playerTextColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: 10
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            objectName: "playerTimeLost"
            x: 7
            y: middle.height - 17
            width: 60
            height: 17
            text: panel.controller.timeLost
            textFormat: Text.PlainText
            color: ThemePalette.playerTextColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: 10
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            objectName: "playerTitle"
            x: 15
            y: 6
            width: middle.width - 30
            height: 22
            text: panel.controller.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: ThemePalette.playerTextColor
            font.family: ThemePalette.boldFontFamily
            font.bold: true
            font.pixelSize: 15
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            objectName: "playerArtist"
            x: 15
            y: 26
            width: middle.width - 30
            height: 16
            text: panel.controller.artist
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: ThemePalette.playerTextColor
            font.family: ThemePalette.regularFontFamily
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // Declared first of the panel's controls: Tab reaches play, volume, then repeat.
    ImageElement {
        id: playButton
        objectName: "playButton"
        width: panel.height
        height: panel.height
        source: panel.controller.playImage
        lineEdge: Qt.RightEdge
        lineColor: "transparent"
        fillColor: ThemePalette.playColor
        accessibleName: panel.controller.playing ? qsTrId("PLAYER_PAUSE") : qsTrId("PLAYER_PLAY")
        onTapped: panel.controller.handleSingleTap()
    }

    // The volume button, between the two times at the bottom of the middle area; its slider
    // opens just under the panel (a popup: the panel clips its own children).
    VolumeControl {
        id: volume
        x: middle.x + Math.round((middle.width - width) / 2)
        y: panel.height - height
        width: 28
        height: 18
        controller: panel.controller
        bounds: panel
    }

    ImageElement {
        id: repeatButton
        objectName: "repeatButton"
        x: panel.width - width
        width: panel.height
        height: panel.height
        source: panel.controller.repeatImage
        lineEdge: Qt.LeftEdge
        fillColor: ThemePalette.playerColor
        accessibleName: panel.controller.repeatOn ? qsTrId("PLAYER_REPEAT_ON")
                                                  : qsTrId("PLAYER_REPEAT_OFF")
        Accessible.checkable: true
        Accessible.checked: panel.controller.repeatOn
        onTapped: panel.controller.repeatTap()
    }

    // Every press on the panel comes here first: drags anywhere are swipes, a press held on
    // the middle scrubs, and a tap on a button is that button's action. (The buttons' own
    // taps serve the keyboard and screen readers.)
    MouseArea {
        id: gestures
        objectName: "playerGestures"
        anchors.fill: parent
        preventStealing: true

        property point pressPoint
        property real lastX
        property bool scrubbing: false

        function middleX(x) { return x - middle.x }
        function inMiddle(x) { return x >= middle.x && x < middle.x + middle.width }
        function within(item, point) { return item.contains(mapToItem(item, point)) }

        onPressed: (mouse) => {
            pressPoint = Qt.point(mouse.x, mouse.y)
            lastX = mouse.x
            scrubbing = false
            if (inMiddle(mouse.x) && !within(volume, pressPoint))
                holdTimer.restart()
        }
        onPositionChanged: (mouse) => {
            lastX = mouse.x
            if (scrubbing) {
                panel.controller.longTapRecognizer(PlayerViewController.GestureChanged, middleX(mouse.x),
                                                   middle.width)
            } else if (Math.abs(mouse.x - pressPoint.x) > panel.swipeDistance / 2
                       || Math.abs(mouse.y - pressPoint.y) > panel.swipeDistance / 2) {
                holdTimer.stop() // moving away at once: a swipe, not a scrub
            }
        }
        onReleased: (mouse) => {
            holdTimer.stop()
            if (scrubbing) {
                scrubbing = false
                panel.controller.longTapRecognizer(PlayerViewController.GestureEnded, middleX(mouse.x),
                                                   middle.width)
                return
            }
            const dx = mouse.x - pressPoint.x
            const dy = mouse.y - pressPoint.y
            if (Math.abs(dx) < panel.swipeDistance / 2 && Math.abs(dy) < panel.swipeDistance / 2) {
                if (within(playButton, pressPoint))
                    panel.controller.handleSingleTap()
                else if (within(repeatButton, pressPoint))
                    panel.controller.repeatTap()
                else if (within(volume, pressPoint))
                    volume.open()
            } else if (Math.abs(dx) >= panel.swipeDistance && Math.abs(dx) > Math.abs(dy)) {
                if (dx > 0)
                    panel.controller.handleSwipeRight()
                else
                    panel.controller.handleSwipeLeft()
            } else if (-dy >= panel.swipeDistance && Math.abs(dy) > Math.abs(dx)) {
                panel.controller.handleSwipeUpFrom()
            }
        }
        onCanceled: {
            holdTimer.stop()
            if (scrubbing) {
                scrubbing = false
                panel.controller.longTapRecognizer(PlayerViewController.GestureCancelled, 0, middle.width)
            }
        }

        Timer {
            id: holdTimer
            interval: panel.scrubHoldMs
            onTriggered: {
                gestures.scrubbing = true
                panel.controller.longTapRecognizer(PlayerViewController.GestureBegan,
                                                   gestures.middleX(gestures.lastX), middle.width)
            }
        }
    }
}
