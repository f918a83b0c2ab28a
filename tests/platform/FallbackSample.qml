import QtQuick
import Quorvina

// Three symbols with the same unknown name and one known, side by side.
Rectangle {
    id: root

    property string unknownName

    color: "white"

    Row {
        spacing: 8
        Repeater {
            model: 3
            Symbol {
                name: root.unknownName
                size: 48
                color: "black"
            }
        }
        Symbol {
            name: "star.fill"
            size: 48
            color: "black"
        }
    }
}
