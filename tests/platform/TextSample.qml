import QtQuick
import Quorvina

// Rows 0 to 2 (64 px each) are measured by tst_appearance; the type ramp and swatches below are
// for looking at.
Rectangle {
    color: "white"

    Column {
        x: 10

        Text {
            height: 64
            text: "🤖"
            textFormat: Text.PlainText
            font.pixelSize: 48
        }
        Text {
            height: 64
            text: "✅"
            textFormat: Text.PlainText
            font.pixelSize: 48
        }
        Text {
            height: 64
            text: "繁體中文摘要"
            textFormat: Text.PlainText
            font.pixelSize: 48
        }

        Repeater {
            model: ["largeTitle", "title", "title2", "title3", "headline", "body", "callout",
                "subheadline", "footnote", "caption", "caption2"]
            Text {
                required property string modelData
                text: modelData + " Quorvina 繁體中文 🤖✅"
                textFormat: Text.PlainText
                font: Typography[modelData]
            }
        }

        Row {
            topPadding: 8
            Repeater {
                model: ["blue", "green", "red", "gray", "purple", "indigo", "teal", "cyan",
                    "yellow", "orange", "pink", "systemGray5", "systemGray6", "label",
                    "secondaryLabel"]
                Rectangle {
                    required property string modelData
                    width: 26
                    height: 26
                    color: Colors[modelData]
                }
            }
        }
    }
}
