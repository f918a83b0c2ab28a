#pragma once

#include <QString>

#include <optional>

class QImage;
class QVideoFrame;

namespace quorvina::camera {

// The text of the first QR code in the picture, in reading order (top to bottom, then left to
// right), or none: no QR code, or the first one carries binary data rather than text. Other
// kinds of code are not looked for. Safe on any thread.
std::optional<QString> firstQRCodeText(const QImage &image);
// A camera frame: the luminance plane is read where the format has one, else the frame is
// converted to a picture first.
std::optional<QString> firstQRCodeText(const QVideoFrame &frame);

} // namespace quorvina::camera
