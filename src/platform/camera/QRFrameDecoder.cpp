/*
 * Finds the text of the first readable code in a picture or a camera frame. Both entry points end
 * in firstText, which asks ZXing for every code of the chosen formats, with rotation and the
 * slower thorough search on, picks the code that comes first in reading order by its bounding box,
 * and returns its text only when that code's content is textual. A frame reaches ZXing as its
 * luminance plane where lumaLayout knows one, as a QImage read in place where Qt maps the pixel
 * format to an image format, and through toImage otherwise. A QImage is always decoded from an
 * 8-bit grayscale copy.
 */
#include "platform/camera/QRFrameDecoder.h"

#include <QImage>
#include <QVideoFrame>

// ZXing's text() gives UTF-8 only with this set before its headers.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace quorvina::camera {

namespace {

// Axis-aligned bounds of a code's corners in image pixels; the centres use integer division, so
// they round toward zero.
struct Box {
    int left, top, right, bottom;
    int centreX() const { return (left + right) / 2; }
    int centreY() const { return (top + bottom) / 2; }
    int height() const { return bottom - top; }
};

// Starts from the first corner and widens over every corner, so a rotated or skewed code gets the
// box that encloses it.
Box boxOf(const ZXing::Result &result)
{
    const ZXing::Position &corners = result.position();
    Box box {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const auto &corner : corners) {
        box.left = std::min(box.left, corner.x);
        box.top = std::min(box.top, corner.y);
        box.right = std::max(box.right, corner.x);
        box.bottom = std::max(box.bottom, corner.y);
    }
    return box;
}

// Codes whose centres lie within half a code's height of each other share a line; the left one
// comes first.
bool readsBefore(const Box &a, const Box &b)
{
    // The tolerance is half the smaller height. Heights 100 and 40 give 20: centres at y 200 and
    // 215 differ by 15, so they share a line and the smaller centreX wins; at 200 and 230 they
    // differ by 30, so the upper one wins.
    const int line = std::min(a.height(), b.height()) / 2;
    if (std::abs(a.centreY() - b.centreY()) > line)
        return a.centreY() < b.centreY();
    return a.centreX() < b.centreX();
}

std::optional<QString> firstText(const ZXing::ImageView &view, CodeFormats formats)
{
    ZXing::DecodeHints hints;
    hints.setFormats(formats == CodeFormats::QRCode
            ? ZXing::BarcodeFormats(ZXing::BarcodeFormat::QRCode)
            : ZXing::BarcodeFormats(ZXing::BarcodeFormat::Any));
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
    // Points into results, which lives until the return. A later result replaces it only when it
    // reads strictly before, so of two codes in the same place the one ZXing listed first is kept.
    const ZXing::Result *first = nullptr;
    for (const ZXing::Result &result : results) {
        if (result.isValid() && (!first || readsBefore(boxOf(result), boxOf(*first))))
            first = &result;
    }
    if (!first)
        return std::nullopt;
    // Only the chosen first code decides: when it holds binary or another content type, the result
    // is none even if a textual code follows it.
    switch (first->contentType()) {
    case ZXing::ContentType::Text:
    case ZXing::ContentType::GS1:
    case ZXing::ContentType::ISO15434:
        return QString::fromStdString(first->text());
    default:
        return std::nullopt;
    }
}

// Where the luminance of each pixel lies in plane 0: its offset in a pixel and the step.
struct LumaLayout {
    int offset;
    int pixelStride;
};

// Planar and semi-planar formats keep one luminance byte per pixel at the start of plane 0. Packed
// YUYV puts it at byte 0 of every two, and UYVY at byte 1. Any other format gets none.
std::optional<LumaLayout> lumaLayout(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_Y8:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
        return LumaLayout {0, 1};
    case QVideoFrameFormat::Format_YUYV:
        return LumaLayout {0, 2};
    case QVideoFrameFormat::Format_UYVY:
        return LumaLayout {1, 2};
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> firstCodeText(const QImage &image, CodeFormats formats)
{
    if (image.isNull())
        return std::nullopt;
    // One byte per pixel for ZXing's Lum view; bytesPerLine is passed as the row stride, because
    // QImage rows can be padded past width.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    return firstText(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(),
                         ZXing::ImageFormat::Lum, int(grey.bytesPerLine())),
        formats);
}

std::optional<QString> firstCodeText(const QVideoFrame &frame, CodeFormats formats)
{
    if (!frame.isValid())
        return std::nullopt;
    const std::optional<LumaLayout> luma = lumaLayout(frame.pixelFormat());
    const QImage::Format imageFormat
        = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    // No luminance plane and no matching image format: toImage converts the frame, and the picture
    // overload decodes the result.
    if (!luma && imageFormat == QImage::Format_Invalid)
        return firstCodeText(frame.toImage(), formats);
    // A copy shares the buffer; mapping it leaves the caller's frame as it was.
    QVideoFrame mapped = frame;
    // A frame that cannot be mapped yields none; there is no fallback to toImage here.
    if (!mapped.map(QVideoFrame::ReadOnly))
        return std::nullopt;
    if (!luma) {
        // Read in place; the picture lives only while the frame is mapped.
        std::optional<QString> text
            = firstCodeText(QImage(mapped.bits(0), mapped.width(), mapped.height(),
                                mapped.bytesPerLine(0), imageFormat),
                formats);
        // Unmapped only after decoding, since the QImage points into the mapped memory.
        mapped.unmap();
        return text;
    }
    // The offset and pixel stride make ZXing skip the chroma bytes. For UYVY, a row four pixels
    // wide is read from bytes 1, 3, 5 and 7.
    std::optional<QString> text
        = firstText(ZXing::ImageView(mapped.bits(0) + luma->offset, mapped.width(), mapped.height(),
                        ZXing::ImageFormat::Lum, mapped.bytesPerLine(0), luma->pixelStride),
            formats);
    mapped.unmap();
    return text;
}

std::optional<QString> firstQRCodeText(const QImage &image)
{
    return firstCodeText(image, CodeFormats::QRCode);
}

std::optional<QString> firstQRCodeText(const QVideoFrame &frame)
{
    return firstCodeText(frame, CodeFormats::QRCode);
}

} // namespace quorvina::camera
