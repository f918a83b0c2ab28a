import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A navigation stack: pages are pushed as Components (or files) with their properties and slide
// in from the trailing edge. A page's NavigationBar reads from here whether its page is the
// root and whether the stack is a sheet's, which puts "Close" where a back button would be.
// The pages lie on the system background, as the platform's stacks draw them: a translucent
// theme over a page shows that, not the screens behind the stack.
StackView {
    id: root

    // The root of a sheet: its root page offers "Close", which asks the sheet through
    // closeRequested().
    property bool inSheet: false

    signal closeRequested

    background: Rectangle {
        color: Colors.systemBackground
    }

    // What a page's dismiss action does: back to the page below, or, for a sheet's root page,
    // the sheet closes.
    function dismiss() {
        if (root.depth > 1)
            root.pop();
        else if (root.inSheet)
            root.closeRequested();
    }

    pushEnter: Transition {
        XAnimator {
            from: root.width
            to: 0
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
    pushExit: Transition {
        XAnimator {
            from: 0
            to: -root.width / 3
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
    popEnter: Transition {
        XAnimator {
            from: -root.width / 3
            to: 0
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
    popExit: Transition {
        XAnimator {
            from: 0
            to: root.width
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
}
