import QtQuick
import QtQuick.Controls

// Google's standard sign-in button, light and wide: white, a hairline grey border, the
// four-colour "G" and the label in dark grey.
AbstractButton {
    id: root

    // The "G", in Google's four colours, with its bar on the right.
    component GoogleMark: Canvas {
        id: mark
        implicitWidth: 20
        implicitHeight: 20
        onPaint: {
            const ctx = mark.getContext("2d");
            const c = mark.width / 2;
            const stroke = mark.width * 0.2;
            const r = c - stroke / 2;
            const deg = Math.PI / 180;
            ctx.reset();
            ctx.lineWidth = stroke;
            ctx.lineCap = "butt";
            // Clockwise from the bar: blue, green, yellow, red, then the opening.
            const arcs = [["#4285f4", 0, 45], ["#34a853", 45, 140], ["#fbbc05", 140, 215],
                ["#ea4335", 215, 318]];
            for (const a of arcs) {
                ctx.beginPath();
                ctx.strokeStyle = a[0];
                ctx.arc(c, c, r, a[1] * deg, a[2] * deg, false);
                ctx.stroke();
            }
            ctx.fillStyle = "#4285f4";
            ctx.fillRect(c, c - stroke / 2, c, stroke);
        }
    }

    // The mark and the text, centred together.
    component ButtonLabel: Item {
        id: label
        property string text
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 12

            GoogleMark {
                anchors.verticalCenter: parent.verticalCenter
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: label.text
                textFormat: Text.PlainText
                color: "#3c4043"
                font.pixelSize: 15
                font.weight: Font.Medium
            }
        }
    }

    text: qsTr("Sign in with Google")
    implicitHeight: 50
    implicitWidth: root.contentItem.implicitWidth + 32
    hoverEnabled: true
    Accessible.name: root.text

    background: Rectangle {
        radius: 4
        color: root.down ? "#eeeeee" : root.hovered ? "#f8f8f8" : "#ffffff"
        border.width: 1
        border.color: root.visualFocus ? "#4285f4" : "#dadce0"
    }

    contentItem: ButtonLabel {
        text: root.text
    }
}
