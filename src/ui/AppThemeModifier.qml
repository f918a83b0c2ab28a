import QtQuick
import QtQuick.Shapes
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The background theme behind a screen's content: put the content inside it and give the
// modifier the whole window (or the screen's whole area), so the background fills it edge to
// edge. The three settings are bound live; every themed screen redraws when one changes.
Item {
    id: root

    readonly property string appTheme: DeviceSettings.appTheme
    readonly property string customGradStart: DeviceSettings.customGradStart
    readonly property string customGradEnd: DeviceSettings.customGradEnd

    default property alias content: front.data

    readonly property string background: AppTheme.background(appTheme)

    // Black and white take their text colours with them; the others lie over the system
    // background and keep the desktop's.
    Colors.scheme: AppTheme.scheme(appTheme)

    Rectangle {
        objectName: "themeBackground"
        anchors.fill: parent
        visible: root.background !== "custom"
        color: root.background === "dark" ? "black"
             : root.background === "light" ? "white"
             : Colors.systemBackground
    }

    // Top-leading to bottom-trailing, in the item's own coordinates.
    Shape {
        objectName: "themeGradient"
        anchors.fill: parent
        visible: root.background === "custom"
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: root.width
                y2: root.height
                GradientStop {
                    position: 0
                    color: AppTheme.gradientColor(root.customGradStart)
                }
                GradientStop {
                    position: 1
                    color: AppTheme.gradientColor(root.customGradEnd)
                }
            }
            startX: 0
            startY: 0
            PathLine {
                x: root.width
                y: 0
            }
            PathLine {
                x: root.width
                y: root.height
            }
            PathLine {
                x: 0
                y: root.height
            }
            PathLine {
                x: 0
                y: 0
            }
        }
    }

    Item {
        id: front
        anchors.fill: parent
    }
}
