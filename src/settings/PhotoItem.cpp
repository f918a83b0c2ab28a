/*
 * Draws a QImage in the scene graph as one texture stretched over the item. setImage() and
 * geometryChange() ask for a new frame, and updatePaintNode() uploads a copy at the size
 * textureSize() computes. uploaded_ records the size that is on the graphics card, so a new copy
 * is made only when the image or the needed size changes.
 */
#include "settings/PhotoItem.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>

namespace quorvina::settings {

namespace {

// Texture side no graphics card of a desktop refuses.
constexpr int kMaxTextureSide = 4096;

} // namespace

PhotoItem::PhotoItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void PhotoItem::setImage(const QVariant &value)
{
    const QImage image = value.value<QImage>();
    // The same cache key means the same image data, so setting it again does nothing.
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    // Marks the texture as stale, so the next frame uploads the new image even when its size is
    // unchanged.
    uploaded_ = QSize();
    emit imageChanged();
    update();
}

void PhotoItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Asks for a frame only when the needed texture size differs from the uploaded one.
    if (textureSize() != uploaded_)
        update();
}

QSize PhotoItem::textureSize() const
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return {};
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Example: a 200 by 150 box at ratio 1.5 gives 600 by 450. A 4000 by 3000 photo is scaled to
    // 600 by 450, and a 500 by 400 photo is used as is.
    const QSize box(int(std::ceil(width() * dpr * 2)), int(std::ceil(height() * dpr * 2)));
    const QSize bound = box.boundedTo(QSize(kMaxTextureSide, kMaxTextureSide));
    // Never larger than the photo itself; aspect ratio as the photo's.
    if (image_.width() <= bound.width() && image_.height() <= bound.height())
        return image_.size();
    return image_.size().scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QSGNode *PhotoItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(oldNode);
    const QSize size = textureSize();
    // With no image, an empty box or no window, the node is deleted and nothing is drawn.
    if (!size.isValid() || !window()) {
        delete node;
        uploaded_ = QSize();
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture yet, so an upload is forced.
        uploaded_ = QSize();
    }
    if (size != uploaded_) {
        // At the photo's own size the image is uploaded without scaling.
        const QImage copy = size == image_.size()
            ? image_
            : image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        node->setTexture(window()->createTextureFromImage(copy));
        uploaded_ = size;
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace quorvina::settings
