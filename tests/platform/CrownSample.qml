import QtQuick
import Quorvina

// The crown symbol as the screens draw it, beside the trophy of the icon font most symbols use.
Rectangle {
    color: "white"

    Row {
        Symbol {
            objectName: "crown"
            name: "crown.fill"
            size: 96
            color: "black"
        }
        Text {
            objectName: "trophy"
            width: 96
            height: 96
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "\uea23"
            textFormat: Text.PlainText
            font.family: SymbolCatalog.fontFamilyOf("star.fill")
            font.pixelSize: 96
            color: "black"
        }
    }
}
