import QtQuick
import QtQuick.Controls

// Google's standard sign-in button, light and wide: white, a hairline grey border, the
// four-colour "G" and the label in dark grey.
AbstractButton {
    id: root

    text: qsTr("Sign in with Google")
    implicitHeight: 50
    implicitWidth: content.implicitWidth + 32
    hoverEnabled: true
    Accessible.name: text

    background: Rectangle {
        radius: 4
        color: root.down ? "#eeeeee" : root.hovered ? "#f8f8f8" : "#ffffff"
        border.width: 1
        border.color: root.visualFocus ? "#4285f4" : "#dadce0"
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 12

            Canvas {
                id: mark
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                onPaint: {
                    const ctx = mark.getContext("2d");
                    const c = width / 2;
                    const stroke = width * 0.2;
                    const r = c - stroke / 2;
                    const deg = Math.PI / 180;
                    ctx.reset();
                    ctx.lineWidth = stroke;
                    ctx.lineCap = "butt";
                    // Clockwise from the bar on the right: blue, green, yellow, red, then
                    // the opening at the upper right.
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

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: Text.PlainText
                color: "#3c4043"
                font.pixelSize: 15
                font.weight: Font.Medium
            }
        }
    }
}
