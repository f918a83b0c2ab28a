import QtQuick
import QtMultimedia
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The live camera picture, filling the view and cropped to it, that hands the first QR code it
// reads (with `anyFormat`, the first code of any kind) to completion() once; the camera stops
// then, and when the view goes or is hidden. Without a camera the view stays black, and the
// presenter's own controls are the way out.
// Interpreting the text is the caller's business.
Rectangle {
    id: root
    objectName: "cameraQRScannerView"

    // A picture file shown and read in place of the camera, for tests and screenshots.
    property alias frameSource: scanner.frameSource
    // Every barcode format, not QR codes only.
    property alias anyFormat: scanner.anyFormat
    readonly property CameraQRScanner scanner: scanner

    signal completion(string text)

    color: "black"

    // Declared before the preview, so that it goes first and the camera never outlives the
    // preview's sink.
    CameraQRScanner {
        id: scanner
        videoSink: preview.videoSink
        active: root.visible
        onDidFindCode: text => root.completion(text)
    }

    VideoOutput {
        id: preview
        objectName: "scannerPreview"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
}
