import QtQuick
import QtQuick.Controls
import Tunebox

// A StackView that follows a NavigationController: every screen pushed there gets a new page
// made from its viewSource, with the screen as the page's "controller". A page's QML is only
// compiled when its screen is first pushed (the sign-in page's web engine import with it).
StackView {
    id: stack
    objectName: "navigationStack"

    required property NavigationController navigation

    initialItem: Item { objectName: "hiddenRoot" }

    function pageFor(screen, operation) {
        screen.loadView()
        return stack.push(screen.viewSource, { controller: screen }, operation)
    }

    Component.onCompleted: {
        const screens = navigation.screens()
        for (let i = 0; i < screens.length; ++i)
            pageFor(screens[i], StackView.Immediate)
    }

    Connections {
        target: stack.navigation
        function onPushed(screen, animated) {
            stack.pageFor(screen, animated ? StackView.PushTransition : StackView.Immediate)
        }
        function onPoppedTo(visibleDepth, animated) {
            // The page at visibleDepth (1-based, above the hidden root) becomes the top.
            stack.pop(stack.get(visibleDepth), animated ? StackView.PopTransition
                                                        : StackView.Immediate)
        }
        function onRootReplaced(screen) {
            if (stack.depth > 1) {
                screen.loadView()
                stack.replace(stack.get(1), screen.viewSource, { controller: screen },
                              StackView.PushTransition)
            } else
                stack.pageFor(screen, StackView.PushTransition)
        }
    }
}
