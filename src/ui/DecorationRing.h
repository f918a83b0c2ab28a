#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QPen;

namespace quorvina {

// One decoration ring: a circle of `diameter` stroked with `lineWidth` centred on its path,
// flat caps, dashed by `dashPattern` ([on, off] in points) or solid, over an optional glow
// (the ring's shadow at offset 0, blurred by `glowRadius`). The ring is centred in the item;
// the item's implicit size leaves room for the stroke and the glow, so anchor its centre.
class DecorationRing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal diameter READ diameter WRITE setDiameter NOTIFY ringChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY ringChanged)
    Q_PROPERTY(QList<qreal> dashPattern READ dashPattern WRITE setDashPattern NOTIFY ringChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY ringChanged)
    Q_PROPERTY(qreal glowRadius READ glowRadius WRITE setGlowRadius NOTIFY ringChanged)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY ringChanged)

public:
    explicit DecorationRing(QQuickItem *parent = nullptr);

    qreal diameter() const { return diameter_; }
    void setDiameter(qreal diameter);
    qreal lineWidth() const { return lineWidth_; }
    void setLineWidth(qreal lineWidth);
    QList<qreal> dashPattern() const { return dashPattern_; }
    void setDashPattern(const QList<qreal> &pattern);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    qreal glowRadius() const { return glowRadius_; }
    void setGlowRadius(qreal radius);
    QColor glowColor() const { return glowColor_; }
    void setGlowColor(const QColor &color);

    // The stroke as drawn; public so the dash lengths can be checked in points.
    QPen pen(const QColor &color) const;
    // How far the glow reaches beyond the stroke.
    qreal glowMargin() const;

    void paint(QPainter *painter) override;

signals:
    void ringChanged();

private:
    void changed();
    void strokeRing(QPainter *painter, const QPointF &centre, const QColor &color) const;
    QImage glowImage(qreal dpr) const;

    qreal diameter_ = 0;
    qreal lineWidth_ = 0;
    QList<qreal> dashPattern_;
    QColor color_ = Qt::black;
    qreal glowRadius_ = 0;
    QColor glowColor_ = Qt::black;
};

// A Gaussian blur of the image's alpha, filled with `color`; `sigma` in pixels.
QImage blurredAlpha(const QImage &mask, qreal sigma, const QColor &color);

} // namespace quorvina
