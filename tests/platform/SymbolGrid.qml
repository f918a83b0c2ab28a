import QtQuick
import Quorvina

// Every catalogued symbol with its name, for looking at.
Rectangle {
    color: Colors.systemBackground

    Grid {
        anchors.fill: parent
        anchors.margins: 6
        columns: 5
        rowSpacing: 4

        Repeater {
            model: SymbolCatalog.names

            Column {
                required property string modelData
                width: 81
                height: 76
                spacing: 4

                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: parent.modelData
                    size: 40
                    color: Colors.blue
                }
                Text {
                    width: parent.width
                    text: parent.modelData
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    font.pixelSize: 9
                    color: Colors.secondaryLabel
                }
            }
        }
    }
}
