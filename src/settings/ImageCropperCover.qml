import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A full-screen cover over the window that shows a cropper for `image` while `presented`. Each
// presentation, and each new image while presented, builds a new ImageCropperView, so every one
// starts unzoomed and unmoved; without an image the cover is empty. The cropper's dismissal
// closes the cover, which then reports `dismissed`.
Popup {
    id: root

    // The photo to crop (a QImage), or nothing.
    property var image: null
    property bool presented: false

    // The cropped picture, once per "Done".
    signal crop(var image)
    signal dismissed

    onPresentedChanged: presented ? open() : close()
    onClosed: root.dismissed()
    // A photo that arrives while the cover is up is cropped from the start.
    onImageChanged: if (cropperLoader.item) {
        cropperLoader.active = false;
        cropperLoader.active = Qt.binding(() => root.visible && !!root.image);
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    dim: false
    // Only the cropper's own buttons end it.
    closePolicy: Popup.NoAutoClose
    padding: 0

    background: Rectangle {
        color: "black"
    }

    Loader {
        id: cropperLoader
        anchors.fill: parent
        active: root.visible && !!root.image
        sourceComponent: ImageCropperView {}
        // Wired here: qmllint does not follow `root` into the component.
        onLoaded: {
            const cropper = item as ImageCropperView;
            cropper.image = root.image;
            cropper.crop.connect(root.crop);
            cropper.dismiss.connect(root.close);
        }
    }
}
