import QtQuick
import Quorvina

// A localisation key with inline Markdown. The markup comes only from InlineMarkdown, so the
// inner Text is not exposed. Links are never followed here: a click emits linkClicked and the
// owner decides what to open.
Item {
    id: root

    property string markdown
    property color codeColor: "#c7254e"
    property alias font: label.font
    property alias color: label.color
    property alias linkColor: label.linkColor
    property alias wrapMode: label.wrapMode
    property alias horizontalAlignment: label.horizontalAlignment
    property alias verticalAlignment: label.verticalAlignment
    property alias elide: label.elide
    property alias maximumLineCount: label.maximumLineCount
    property alias lineHeight: label.lineHeight
    readonly property alias lineCount: label.lineCount
    readonly property alias hoveredLink: label.hoveredLink
    readonly property alias contentWidth: label.contentWidth
    readonly property alias contentHeight: label.contentHeight

    signal linkClicked(string url)

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        objectName: "markdownLabel"
        width: root.width
        height: root.height
        textFormat: Text.StyledText
        text: InlineMarkdown.render(root.markdown, root.codeColor)
        wrapMode: Text.Wrap
        onLinkActivated: link => root.linkClicked(link)
    }

    HoverHandler {
        // undefined resets the cursor, so the owner's cursor shows outside links.
        // Debian's 6.4 type files lack cursorShape and the cursor enum, hence the lint pragma.
        cursorShape: label.hoveredLink.length > 0 ? Qt.PointingHandCursor : undefined // qmllint disable
    }
}
