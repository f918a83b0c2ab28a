import QtQuick
import QtQuick.Controls
import Quorvina

// The bundled licence, line by line. Heading markers stay visible: only the font tells "# " and
// "### " lines apart. Each line is a localisation key, so a line without a translation shows as
// it is, its inline Markdown rendered.
ScrollView {
    id: root

    readonly property var lines: LicenseLines.bundledLines()

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    Column {
        id: stack
        objectName: "licenseStack"
        width: root.availableWidth
        padding: 16
        spacing: 6

        Repeater {
            model: root.lines

            delegate: Item {
                id: row

                required property var modelData
                required property int index
                readonly property int kind: modelData.kind
                readonly property bool spacer: kind === LicenseLines.Spacer

                objectName: "licenseLine" + index
                // The column's width less its padding on both sides.
                width: parent ? parent.width - 32 : 0
                height: spacer ? 12 : text.implicitHeight

                MarkdownText {
                    id: text
                    visible: !row.spacer
                    width: parent.width
                    markdown: row.spacer ? "" : qsTr(row.modelData.text)
                    color: Colors.label
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    font: row.kind === LicenseLines.Title
                          ? Qt.font({ pixelSize: Typography.title.pixelSize, bold: true })
                          : row.kind === LicenseLines.Title3
                            ? Qt.font({ pixelSize: Typography.title3.pixelSize, bold: true })
                            : Typography.body
                    onLinkClicked: url => Qt.openUrlExternally(url)
                }
            }
        }
    }
}
