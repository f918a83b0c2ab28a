#include "settings/ImageCropping.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvina::settings {

QImage renderCroppedImage(const QImage &photo, const QSizeF &previewSize, qreal scale,
    const QPointF &offset, qreal pixelRatio)
{
    if (photo.isNull())
        return {};
    const int side = std::clamp(int(std::lround(kCropDiameter * pixelRatio)), 1, 4096);
    const qreal fit
        = std::min(previewSize.width() / photo.width(), previewSize.height() / photo.height());
    const qreal shown = std::max<qreal>(0, fit * scale); // preview points per photo pixel
    QImage out(side, side, QImage::Format_RGB32);
    if (out.isNull() || !std::isfinite(shown) || !std::isfinite(offset.x())
        || !std::isfinite(offset.y()))
        return photo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    out.fill(Qt::white);
    if (shown == 0)
        return out;
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    // Output pixels per preview point, with the circle's centre at the output's centre: the
    // photo's centre sits `offset` away from the preview's centre, which is the circle's.
    const qreal unit = side / kCropDiameter;
    painter.translate(side / 2.0 + offset.x() * unit, side / 2.0 + offset.y() * unit);
    painter.scale(shown * unit, shown * unit);
    painter.drawImage(QPointF(-photo.width() / 2.0, -photo.height() / 2.0), photo);
    painter.end();
    return out;
}

} // namespace quorvina::settings
