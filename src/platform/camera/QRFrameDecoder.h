#pragma once

#include <QString>

#include <optional>

class QImage;
class QVideoFrame;

namespace quorvina::camera {

// Which kinds of code a reader looks for.
enum class CodeFormats {
    QRCode, // QR codes only: the friends' scanner
    Any, // every format the decoder knows, linear and matrix codes alike
};

// The text of the first code of `formats` in the picture, in reading order (top to bottom, then
// left to right), or none: no such code, or the first one carries binary data rather than text.
// Safe on any thread.
std::optional<QString> firstCodeText(const QImage &image, CodeFormats formats);
// A camera frame: the luminance plane is read where the format has one, else the frame is
// converted to a picture first.
std::optional<QString> firstCodeText(const QVideoFrame &frame, CodeFormats formats);

// The same for QR codes only.
std::optional<QString> firstQRCodeText(const QImage &image);
std::optional<QString> firstQRCodeText(const QVideoFrame &frame);

} // namespace quorvina::camera
