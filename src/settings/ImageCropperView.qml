import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The circular cropper: the photo fitted into the space under the bar, zoomed and moved by the
// user's gestures under a centred circle; "Done" hands on what the circle frames. Dark whatever
// the theme. Each gesture starts afresh: a drag sets the offset to its own translation, a pinch
// or a run of wheel turns sets the scale to its own magnification.
Rectangle {
    id: root
    objectName: "imageCropper"

    // The photo to crop: a QImage, given by the creator.
    property var image: null

    component Framing: QtObject {
        property real scale: 1.0
        property size offset: Qt.size(0, 0)
    }
    // The photo's zoom and displacement in points; an Item has a `scale` of its own, so they
    // live here.
    readonly property Framing framing: Framing {}

    // Called once with the cropped picture when the user taps "Done".
    signal crop(var image)
    // Closes the presentation.
    signal dismiss

    // What the circle frames, from the preview's own geometry.
    function renderCroppedImage() {
        return ImageCropping.renderCroppedImage(root.image, Qt.size(area.width, area.height),
            root.framing.scale, Qt.point(root.framing.offset.width, root.framing.offset.height),
            Screen.devicePixelRatio);
    }

    color: "black"
    Colors.scheme: Colors.Dark

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "cropperBar"
            Layout.fillWidth: true
            implicitHeight: 44

            TextButton {
                objectName: "cancelButton"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Cancel")
                tint: "white"
                onClicked: root.dismiss()
            }

            Text {
                objectName: "cropperTitle"
                anchors.centerIn: parent
                text: qsTr("Move and Scale")
                textFormat: Text.PlainText
                font: Typography.headline
                color: Colors.label
            }

            TextButton {
                objectName: "doneButton"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Done")
                tint: Colors.blue
                font: Qt.font({ pixelSize: Typography.body.pixelSize, bold: true })
                onClicked: {
                    root.crop(root.renderCroppedImage());
                    root.dismiss();
                }
            }
        }

        Item {
            id: area
            objectName: "photoArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // A photo moved or zoomed past the area stays off the bar.
            clip: true

            // Preview points per photo pixel with the whole photo fitted, aspect ratio kept.
            readonly property real fit: photo.imageSize.width > 0 && photo.imageSize.height > 0
                ? Math.min(width / photo.imageSize.width, height / photo.imageSize.height) : 0

            PhotoItem {
                id: photo
                objectName: "cropperPhoto"
                image: root.image
                width: imageSize.width * area.fit
                height: imageSize.height * area.fit
                x: (area.width - width) / 2 + root.framing.offset.width
                y: (area.height - height) / 2 + root.framing.offset.height
                // Around the photo's centre (the default origin).
                scale: root.framing.scale

                DragHandler {
                    id: drag
                    target: null
                    dragThreshold: 10
                    // The translation is measured from where the drag went down, in the
                    // window's points, so moving the photo under it does not feed back.
                    onActiveChanged: if (active) drag.follow()
                    onTranslationChanged: if (active) drag.follow()
                    function follow() {
                        root.framing.offset = Qt.size(drag.translation.x, drag.translation.y);
                    }
                }

                PinchHandler {
                    id: pinch
                    target: null
                    onActiveScaleChanged: if (active) root.framing.scale = activeScale
                }

                WheelHandler {
                    id: wheel
                    objectName: "cropperWheel"
                    target: null
                    // Wheel turns with pauses shorter than `wheelRun` make one zoom gesture;
                    // four notches (480 eighths of a degree) away from the start double or
                    // halve the photo.
                    property real turned: 0
                    readonly property bool inRun: wheelRun.running
                    onWheel: event => {
                        if (!wheelRun.running)
                            wheel.turned = 0;
                        wheel.turned += event.angleDelta.y;
                        wheelRun.restart();
                        root.framing.scale = Math.pow(2, wheel.turned / 480);
                    }
                }

                Timer {
                    id: wheelRun
                    interval: 400
                }
            }

            // Darkens all but the circle.
            Shape {
                objectName: "cropperDimming"
                anchors.fill: parent

                ShapePath {
                    fillColor: Qt.rgba(0, 0, 0, 0.6)
                    strokeColor: "transparent"
                    fillRule: ShapePath.OddEvenFill
                    startX: 0
                    startY: 0
                    PathLine { x: area.width; y: 0 }
                    PathLine { x: area.width; y: area.height }
                    PathLine { x: 0; y: area.height }
                    PathLine { x: 0; y: 0 }
                    PathMove { x: area.width / 2 + ImageCropping.diameter / 2; y: area.height / 2 }
                    PathArc {
                        x: area.width / 2 - ImageCropping.diameter / 2
                        y: area.height / 2
                        radiusX: ImageCropping.diameter / 2
                        radiusY: ImageCropping.diameter / 2
                    }
                    PathArc {
                        x: area.width / 2 + ImageCropping.diameter / 2
                        y: area.height / 2
                        radiusX: ImageCropping.diameter / 2
                        radiusY: ImageCropping.diameter / 2
                    }
                }
            }

            // The ring, its 2-point line centred on the circle's edge.
            Rectangle {
                objectName: "cropperRing"
                anchors.centerIn: parent
                width: ImageCropping.diameter + 2
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: "white"
            }
        }
    }
}
