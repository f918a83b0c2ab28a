#include "ui/PictureItem.h"

#include "ui/PictureImageProvider.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cmath>

namespace quorvina {

PictureItem::PictureItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

PictureItem::~PictureItem()
{
    abandon();
}

void PictureItem::setSource(const QString &source)
{
    if (source == source_)
        return;
    source_ = source;
    emit sourceChanged();
    if (isComponentComplete())
        load();
}

void PictureItem::setCircular(bool circular)
{
    if (circular == circular_)
        return;
    circular_ = circular;
    emit circularChanged();
    update();
}

void PictureItem::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    load();
}

void PictureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Pictures decode no larger than the box needs; a box that grew needs a sharper copy.
    const QSize needed = fillSize();
    if (isComponentComplete() && !source_.isEmpty() && requestedFill_.isValid()
        && (needed.width() > requestedFill_.width() || needed.height() > requestedFill_.height()))
        load(status_ == Ready);
}

QSize PictureItem::fillSize() const
{
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int w = int(std::ceil(width() * dpr));
    const int h = int(std::ceil(height() * dpr));
    return (w > 0 && h > 0) ? QSize(w, h) : QSize();
}

void PictureItem::load(bool keepPicture)
{
    abandon();
    // The same picture, sharper: the old copy stays on screen until the new one is there.
    if (!keepPicture) {
        image_ = QImage();
        update();
    }
    if (source_.isEmpty()) {
        setStatus(Null);
        return;
    }
    PictureImageProvider *provider = PictureImageProvider::of(qmlEngine(this));
    if (!provider) {
        setStatus(Error);
        return;
    }
    if (!keepPicture)
        setStatus(Loading);
    requestedFill_ = fillSize();
    PictureResponse *response = provider->requestPicture(source_, requestedFill_);
    response_ = response;
    connect(
        response, &QQuickImageResponse::finished, this, [this, response] { take(response); },
        Qt::QueuedConnection);
    if (response->isFinished())
        QMetaObject::invokeMethod(
            this, [this, response] { take(response); }, Qt::QueuedConnection);
}

void PictureItem::take(PictureResponse *response)
{
    if (response != response_)
        return; // an abandoned load; its deletion is already arranged
    response_ = nullptr;
    const QImage image = response->image();
    response->deleteLater();
    if (image.isNull() && status_ == Ready)
        return; // a sharper copy failed; the one shown is still good
    image_ = image;
    setStatus(image_.isNull() ? Error : Ready);
    update();
}

void PictureItem::abandon()
{
    PictureResponse *response = response_;
    if (!response)
        return;
    response_ = nullptr;
    disconnect(response, nullptr, this, nullptr);
    // cancel() finishes it if the load still runs; either way it is finished now.
    response->cancel();
    response->deleteLater();
}

void PictureItem::setStatus(Status status)
{
    if (status == status_)
        return;
    status_ = status;
    emit statusChanged();
}

void PictureItem::paint(QPainter *painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF box(0, 0, width(), height());
    const QSizeF filled = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - filled.width() / 2,
        box.center().y() - filled.height() / 2, filled.width(), filled.height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!circular_) {
        painter->drawImage(target, image_);
        return;
    }
    // A textured ellipse keeps the circle's edge antialiased, which a clip path would not.
    QBrush brush(image_);
    brush.setTransform(
        QTransform::fromTranslate(target.x(), target.y())
            .scale(target.width() / image_.width(), target.height() / image_.height()));
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawEllipse(box);
}

} // namespace quorvina
