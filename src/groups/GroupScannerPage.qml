import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The Groups tab's scanner: the camera picture under the whole sheet, "Close" over it, and the
// first code it reads handed on through scanned().
Item {
    id: root
    objectName: "groupScannerPage"

    // A picture file read in place of the camera, for tests and screenshots.
    property alias frameSource: camera.frameSource

    signal scanned(string text)

    CameraQRScannerView {
        id: camera
        anchors.fill: parent
        onCompletion: text => root.scanned(text)
    }

    NavigationBar {
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        page: root
        transparent: true
    }
}
