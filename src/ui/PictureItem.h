#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvina {

class PictureResponse;

// Draws a picture string (data URL or web address) through the engine's picture provider,
// scaled to fill its box with the aspect ratio kept, and clipped to the inscribed circle when
// `circular`. It draws nothing until the picture is Ready; callers show their own placeholder
// by `status`. Nothing is logged when a picture fails.
class PictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool circular READ circular WRITE setCircular NOTIFY circularChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY statusChanged)

public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit PictureItem(QQuickItem *parent = nullptr);
    ~PictureItem() override;

    QString source() const { return source_; }
    void setSource(const QString &source);
    bool circular() const { return circular_; }
    void setCircular(bool circular);
    Status status() const { return status_; }
    QSize pictureSize() const { return image_.size(); }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void circularChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void load(bool keepPicture = false);
    void abandon();
    void take(PictureResponse *response);
    void setStatus(Status status);
    QSize fillSize() const;

    QString source_;
    bool circular_ = false;
    Status status_ = Null;
    QImage image_;
    QSize requestedFill_;
    QPointer<PictureResponse> response_;
};

} // namespace quorvina
