/*
 * Scans QR codes, or any code format when allowed, from the default camera or from a still image,
 * and shows the picture through a video sink. The property setters call reconcile(), which stops
 * the camera, shows the image or starts the camera. Frames reach feedFrame() through the sink's
 * videoFrameChanged signal, and at most one at a time is decoded on a worker thread. The result
 * comes back to the main thread in decoded(). The first decoded text sets the finished state,
 * stops the camera and is emitted once; no setter here clears that state.
 */
#include "platform/camera/CameraQRScanner.h"

#include "platform/camera/QRFrameDecoder.h"

#include <QCameraDevice>
#include <QImageReader>
#include <QMediaDevices>
#include <QVideoFrameFormat>

#include <cstring>

namespace quorvina::camera {

CameraQRScanner::CameraQRScanner(QObject *parent) : QObject(parent)
{
    // One decoding thread; together with m_decoding this keeps at most one frame in decode.
    m_decoder.setMaxThreadCount(1);
}

CameraQRScanner::~CameraQRScanner()
{
    // A decode in flight posts its result to this object; it must be done before the object
    // goes, and the posted result goes with it.
    m_decoder.waitForDone();
    stopCamera();
}

void CameraQRScanner::setVideoSink(QObject *object)
{
    auto *sink = qobject_cast<QVideoSink *>(object);
    // qobject_cast yields null for an object that is not a QVideoSink, which then acts as no sink:
    // frames go to the scanner's own sink.
    if (m_sink == sink)
        return;
    m_sink = sink;
    attachSink();
    emit videoSinkChanged();
    reconcile();
}

void CameraQRScanner::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    reconcile();
}

void CameraQRScanner::setFrameSource(const QUrl &source)
{
    if (m_frameSource == source)
        return;
    m_frameSource = source;
    // A new source drops the cached frame, so showSourceFrame() reads the new image.
    m_sourceFrame = {};
    m_sourceLoaded = false;
    emit frameSourceChanged();
    reconcile();
}

void CameraQRScanner::setAnyFormat(bool anyFormat)
{
    if (m_anyFormat == anyFormat)
        return;
    m_anyFormat = anyFormat;
    // No reconcile: the choice applies from the next frame handed to the decoder.
    emit anyFormatChanged();
}

QVideoFrame CameraQRScanner::frameFromImage(const QImage &image)
{
    if (image.isNull())
        return {};
    // Converted to a format with a matching video pixel format, so any image format can be copied
    // into the frame.
    const QImage picture = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVideoFrame frame(QVideoFrameFormat(
        picture.size(), QVideoFrameFormat::pixelFormatFromImageFormat(picture.format())));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // Rows are copied one at a time because the frame's stride may differ from the image's;
    // copying the smaller stride stays inside both buffers.
    const qsizetype line = qMin<qsizetype>(picture.bytesPerLine(), frame.bytesPerLine(0));
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(
            frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y), size_t(line));
    frame.unmap();
    return frame;
}

QVideoSink *CameraQRScanner::frameSink()
{
    if (m_sink)
        return m_sink;
    // Created on first use, only while no external sink is set.
    if (!m_ownSink) {
        m_ownSink = std::make_unique<QVideoSink>();
        attachSink();
    }
    return m_ownSink.get();
}

void CameraQRScanner::attachSink()
{
    // Drops the old sink's connection so that its frames stop arriving.
    disconnect(m_frames);
    QVideoSink *sink = m_sink ? m_sink.get() : m_ownSink.get();
    if (!sink)
        return;
    // Queued when the camera delivers on another thread: frames reach feedFrame() on the main
    // thread, in order, and none after this object is gone.
    m_frames = connect(sink, &QVideoSink::videoFrameChanged, this, &CameraQRScanner::feedFrame);
    if (m_session)
        m_session->setVideoSink(sink);
}

void CameraQRScanner::reconcile()
{
    // Order of precedence: inactive or finished stops everything, a frame source wins over the
    // camera, and otherwise the camera runs.
    if (!m_active || m_finished) {
        stopCamera();
    } else if (!m_frameSource.isEmpty()) {
        stopCamera();
        showSourceFrame();
    } else {
        startCamera();
    }
    updateScanning();
}

void CameraQRScanner::startCamera()
{
    // The camera and session are built once, on the first start, from the default input at that
    // moment; without one the view stays black.
    if (!m_camera) {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return; // the black view
        m_camera = std::make_unique<QCamera>(device);
        connect(m_camera.get(), &QCamera::errorOccurred, this, [this] {
            // A camera that cannot be opened leaves the black view, with no picture of it.
            stopCamera();
            frameSink()->setVideoFrame({});
            updateScanning();
        });
        connect(m_camera.get(), &QCamera::activeChanged, this, &CameraQRScanner::updateScanning);
        m_session = std::make_unique<QMediaCaptureSession>();
        m_session->setCamera(m_camera.get());
        m_session->setVideoSink(frameSink());
    }
    m_camera->start();
}

void CameraQRScanner::stopCamera()
{
    if (m_camera)
        m_camera->stop();
}

void CameraQRScanner::showSourceFrame()
{
    if (!m_sourceLoaded) {
        // Marked loaded before reading, so an unreadable image is not read again on each reconcile
        // until the source changes.
        m_sourceLoaded = true;
        // Only local files and qrc resources are readable. Any other scheme gives an empty path,
        // the read fails and no frame is shown.
        const QString path = m_frameSource.isLocalFile() ? m_frameSource.toLocalFile()
            : m_frameSource.scheme() == QLatin1String("qrc")
            ? QLatin1Char(':') + m_frameSource.path()
            : QString();
        QImageReader reader(path);
        m_sourceFrame = frameFromImage(reader.read());
    }
    if (m_sourceFrame.isValid())
        frameSink()->setVideoFrame(m_sourceFrame);
}

void CameraQRScanner::updateScanning()
{
    // In camera mode scanning needs a camera that is actually active, which can lag behind
    // start(); that is why activeChanged also calls updateScanning.
    const bool looking
        = m_frameSource.isEmpty() ? m_camera && m_camera->isActive() : m_sourceFrame.isValid();
    const bool scanning = m_active && !m_finished && looking;
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}

void CameraQRScanner::feedFrame(const QVideoFrame &frame)
{
    // Frames that arrive while one is being decoded are dropped, not queued.
    if (!m_active || m_finished || m_decoding || !frame.isValid())
        return;
    setDecoding(true);
    const CodeFormats formats = m_anyFormat ? CodeFormats::Any : CodeFormats::QRCode;
    // The task runs on the worker thread and uses only its own copies. Its result returns through
    // a queued call, so decoded() runs on this object's thread.
    m_decoder.start([this, frame, formats] {
        std::optional<QString> text = firstCodeText(frame, formats);
        QMetaObject::invokeMethod(
            this, [this, text = std::move(text)] { decoded(text); }, Qt::QueuedConnection);
    });
}

void CameraQRScanner::decoded(const std::optional<QString> &text)
{
    setDecoding(false);
    // A result that arrives after deactivation or after the finished state is set is discarded; an
    // empty result just clears m_decoding so the next frame can be decoded.
    if (!text || m_finished || !m_active)
        return;
    m_finished = true;
    // Before anything else: no further picture, no further code.
    stopCamera();
    updateScanning();
    emit finishedChanged();
    emit didFindCode(*text);
}

void CameraQRScanner::setDecoding(bool decoding)
{
    if (m_decoding == decoding)
        return;
    m_decoding = decoding;
    emit decodingChanged();
}

} // namespace quorvina::camera
