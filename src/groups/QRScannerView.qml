import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The Groups tab's code scanner, the root page of its sheet: the camera picture under the whole
// sheet with "Close" over it. The first code of any barcode format that carries text (an empty
// text too) goes to scanned() once and the sheet closes; binary codes are passed over. The
// camera goes with the page when the sheet closes. Without a camera nothing is read and "Close"
// is the way out. Interpreting the text is the tab's business.
Item {
    id: root
    objectName: "qrScannerView"

    // A picture file read in place of the camera, for tests and screenshots.
    property alias frameSource: camera.frameSource
    readonly property CameraQRScanner scanner: camera.scanner

    signal scanned(string text)

    CameraQRScannerView {
        id: camera
        anchors.fill: parent
        anyFormat: true
        onCompletion: text => {
            root.scanned(text);
            if (bar.stack)
                bar.stack.closeRequested();
        }
    }

    NavigationBar {
        id: bar
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        page: root
        transparent: true
    }
}
