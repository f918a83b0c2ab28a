#pragma once

#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

namespace quorvina::settings {

// Draws an image (a QImage, which no Image source can name) stretched over the item's box, as
// the cropper shows the photo. Scaling the item through its `scale` magnifies the copy on the
// graphics card, which is kept at twice the box's pixels (at most the photo's own), so a zoom
// stays sharp without every frame repainting the photo.
class PhotoItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // A QImage; held as a variant, the one form of an image QML and its tools know.
    Q_PROPERTY(QVariant image READ image WRITE setImage NOTIFY imageChanged)
    // The image's own size in pixels; empty for none.
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)

public:
    explicit PhotoItem(QQuickItem *parent = nullptr);

    QVariant image() const { return image_; }
    void setImage(const QVariant &image);
    QSize imageSize() const { return image_.size(); }

signals:
    void imageChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QSize textureSize() const;

    QImage image_;
    QSize uploaded_; // the size of the copy on the graphics card; invalid when it is stale
};

} // namespace quorvina::settings
