pragma Singleton
import QtQuick

// The platform's text styles. Sizes are the platform's points scaled by 16/17 into pixels: at
// 96 dpi a 17 px body reads large beside desktop applications, while 16 px keeps a 420 px wide
// window as comfortable as a phone. Every style uses the same factor, so their ratios hold;
// scaled() gives the same treatment to one-off sizes ("system font of size 60"). Families are
// left to the application font, whose fallback list finds emoji and CJK glyphs.
QtObject {
    readonly property real scale: 16 / 17

    function scaled(points: real): int {
        return Math.round(points * scale)
    }

    readonly property font largeTitle: Qt.font({ pixelSize: scaled(34) })
    readonly property font title: Qt.font({ pixelSize: scaled(28) })
    readonly property font title2: Qt.font({ pixelSize: scaled(22) })
    readonly property font title3: Qt.font({ pixelSize: scaled(20) })
    readonly property font headline: Qt.font({ pixelSize: scaled(17), weight: Font.DemiBold })
    readonly property font body: Qt.font({ pixelSize: scaled(17) })
    readonly property font callout: Qt.font({ pixelSize: scaled(16) })
    readonly property font subheadline: Qt.font({ pixelSize: scaled(15) })
    readonly property font footnote: Qt.font({ pixelSize: scaled(13) })
    readonly property font caption: Qt.font({ pixelSize: scaled(12) })
    readonly property font caption2: Qt.font({ pixelSize: scaled(11) })
}
