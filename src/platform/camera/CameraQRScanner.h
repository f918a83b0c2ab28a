#pragma once

#include <QCamera>
#include <QImage>
#include <QMediaCaptureSession>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <optional>

namespace quorvina::camera {

// Reads the first QR code (with `anyFormat`, the first code of any kind) that the default camera
// sees and reports its text once, through didFindCode(); the camera stops at that moment and the
// scanner never starts again. Frames are decoded off the main thread, one at a time: frames that
// arrive while one is being decoded are dropped. Without a camera, or with one that fails to start,
// nothing happens and nothing is reported.
//
// The preview is the `videoSink` of a VideoOutput: the camera's frames go there and are read
// from there. `frameSource`, a picture file, stands in for the camera (tests, screenshots):
// while it is set, no camera is opened and the picture is shown and read as one frame.
class CameraQRScanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A QVideoSink; typed as an object, as QML's VideoOutput hands it over.
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    // Whether the scanner is on screen; the camera runs only while it is.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QUrl frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    // Every barcode format the decoder knows, not QR codes only.
    Q_PROPERTY(bool anyFormat READ anyFormat WRITE setAnyFormat NOTIFY anyFormatChanged)
    // A camera or the stand-in picture is being looked at, and no code was found yet.
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    // A frame is in the decoder.
    Q_PROPERTY(bool decoding READ decoding NOTIFY decodingChanged)
    // A code was reported.
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)

public:
    explicit CameraQRScanner(QObject *parent = nullptr);
    ~CameraQRScanner() override;

    QVideoSink *videoSink() const { return m_sink; }
    void setVideoSink(QObject *sink);
    bool active() const { return m_active; }
    void setActive(bool active);
    QUrl frameSource() const { return m_frameSource; }
    void setFrameSource(const QUrl &source);
    bool anyFormat() const { return m_anyFormat; }
    void setAnyFormat(bool anyFormat);
    bool scanning() const { return m_scanning; }
    bool decoding() const { return m_decoding; }
    bool finished() const { return m_finished; }

    // Where every frame goes, the camera's and the stand-in's. Main thread.
    Q_INVOKABLE void feedFrame(const QVideoFrame &frame);
    // A picture as a frame of the preview's format.
    static QVideoFrame frameFromImage(const QImage &image);

signals:
    void didFindCode(const QString &text);
    void videoSinkChanged();
    void activeChanged();
    void frameSourceChanged();
    void anyFormatChanged();
    void scanningChanged();
    void decodingChanged();
    void finishedChanged();

private:
    // Brings the camera and the stand-in in line with active, frameSource and finished.
    void reconcile();
    void startCamera();
    void stopCamera();
    void showSourceFrame();
    void decoded(const std::optional<QString> &text);
    void updateScanning();
    void setDecoding(bool decoding);
    // The sink the frames pass through: the preview's, or one of the scanner's own.
    QVideoSink *frameSink();
    void attachSink();

    QPointer<QVideoSink> m_sink;
    std::unique_ptr<QVideoSink> m_ownSink;
    QMetaObject::Connection m_frames;
    // Made with the camera: only a machine with a camera needs the capture pipeline.
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    QUrl m_frameSource;
    QVideoFrame m_sourceFrame;
    bool m_sourceLoaded = false;
    bool m_active = false;
    bool m_anyFormat = false;
    bool m_scanning = false;
    bool m_decoding = false;
    bool m_finished = false;
    // One thread: at most one frame is decoded at a time. Declared last, so that it is gone
    // (its task finished) before anything the task's result touches.
    QThreadPool m_decoder;
};

} // namespace quorvina::camera
