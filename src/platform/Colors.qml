pragma Singleton
import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The platform's system colours, light and dark; ColorScheme decides which.
QtObject {
    readonly property bool dark: ColorScheme.dark

    readonly property color blue: dark ? "#0a84ff" : "#007aff"
    readonly property color green: dark ? "#30d158" : "#34c759"
    readonly property color red: dark ? "#ff453a" : "#ff3b30"
    readonly property color gray: "#8e8e93"
    readonly property color purple: dark ? "#bf5af2" : "#af52de"
    readonly property color indigo: dark ? "#5e5ce6" : "#5856d6"
    readonly property color teal: dark ? "#40c8e0" : "#30b0c7"
    readonly property color cyan: dark ? "#64d2ff" : "#32ade6"
    readonly property color yellow: dark ? "#ffd60a" : "#ffcc00"
    readonly property color orange: dark ? "#ff9f0a" : "#ff9500"
    readonly property color pink: dark ? "#ff375f" : "#ff2d55"

    readonly property color systemGray5: dark ? "#2c2c2e" : "#e5e5ea"
    readonly property color systemGray6: dark ? "#1c1c1e" : "#f2f2f7"
    readonly property color systemBackground: dark ? "#000000" : "#ffffff"
    readonly property color secondarySystemBackground: dark ? "#1c1c1e" : "#f2f2f7"
    readonly property color label: dark ? "#ffffff" : "#000000"
    // 60 % opaque, as the platform draws secondary text.
    readonly property color secondaryLabel: dark ? "#99ebebf5" : "#993c3c43"
}
