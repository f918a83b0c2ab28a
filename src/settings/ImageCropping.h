#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace quorvina::settings {

// The cropper's circle, in points, in the preview and in what is handed on.
inline constexpr qreal kCropDiameter = 300;

// What the user framed in the cropper: the photo fitted into `previewSize` (aspect ratio kept,
// centred), scaled by `scale` around its centre and moved by `offset`, seen through the centred
// circle of kCropDiameter points. Rendered at kCropDiameter points times `pixelRatio`, the photo
// clipped to the circle on white (the picture becomes a JPEG, which has no transparency). A
// photo or geometry that cannot be rendered gives the photo scaled to the same size.
QImage renderCroppedImage(const QImage &photo, const QSizeF &previewSize, qreal scale,
    const QPointF &offset, qreal pixelRatio = 1);

// The cropping for the cropper's QML.
class ImageCropping : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal diameter READ diameter CONSTANT)

public:
    explicit ImageCropping(QObject *parent = nullptr) : QObject(parent) { }

    qreal diameter() const { return kCropDiameter; }
    Q_INVOKABLE QImage renderCroppedImage(const QImage &photo, const QSizeF &previewSize,
        qreal scale, const QPointF &offset, qreal pixelRatio) const
    {
        return settings::renderCroppedImage(photo, previewSize, scale, offset, pixelRatio);
    }
};

} // namespace quorvina::settings
