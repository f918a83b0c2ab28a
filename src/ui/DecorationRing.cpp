/*
 * Paints an avatar decoration ring as a QQuickPaintedItem: a circle stroked with an optionally
 * dashed pen, over an optional glow. The glow is made by stroking the same circle into an
 * offscreen mask at the window's pixel ratio. blurredAlpha then blurs the mask with a separable
 * Gaussian and tints it with glowColor. Each property setter recomputes the implicit size and
 * schedules a repaint through changed().
 */
#include "ui/DecorationRing.h"

#include "ui/DecorationMetrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QQuickWindow>

#include <cmath>
#include <vector>

namespace quorvina {

namespace {

// The glow is the ring's shadow; its radius is taken as twice the blur's standard deviation,
// the platform's convention for shadow blur.
qreal glowSigma(qreal radius)
{
    // Example: glow radius 4 gives sigma 2, so the glow margin and the kernel's reach both become
    // ceil(3·2) = 6.
    return radius / 2;
}

std::vector<float> gaussianKernel(qreal sigma)
{
    // Covers three standard deviations on each side and normalises the weights to sum 1, so a
    // uniformly opaque area keeps its alpha. Example: sigma 1 gives reach 3 and seven weights.
    const int reach = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * reach + 1));
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const float w = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[size_t(i + reach)] = w;
        sum += w;
    }
    for (float &w : kernel)
        w /= sum;
    return kernel;
}

} // namespace

QImage blurredAlpha(const QImage &mask, qreal sigma, const QColor &color)
{
    // Only the mask's alpha is used; its colour is discarded.
    const QImage source = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = source.width();
    const int h = source.height();
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(line[x])) / 255.f;
    }
    // Blurs horizontally into pass, then vertically back into alpha. Samples beyond the image
    // count as zero, so alpha fades near the border, and a non-positive sigma leaves the mask
    // unblurred.
    if (sigma > 0) {
        const std::vector<float> kernel = gaussianKernel(sigma);
        const int reach = int(kernel.size() / 2);
        std::vector<float> pass(alpha.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -reach; k <= reach; ++k) {
                    const int sx = x + k;
                    if (sx >= 0 && sx < w)
                        sum += kernel[size_t(k + reach)]
                            * alpha[size_t(y) * size_t(w) + size_t(sx)];
                }
                pass[size_t(y) * size_t(w) + size_t(x)] = sum;
            }
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -reach; k <= reach; ++k) {
                    const int sy = y + k;
                    if (sy >= 0 && sy < h)
                        sum += kernel[size_t(k + reach)] * pass[size_t(sy) * size_t(w) + size_t(x)];
                }
                alpha[size_t(y) * size_t(w) + size_t(x)] = sum;
            }
        }
    }
    // Writes premultiplied pixels: each channel is the colour times the blurred alpha times the
    // colour's own alpha, clamped to 0..1 first as the format requires.
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    const float colourAlpha = float(color.alphaF());
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a
                = std::clamp(alpha[size_t(y) * size_t(w) + size_t(x)] * colourAlpha, 0.f, 1.f);
            line[x] = qRgba(int(std::lround(color.red() * a)), int(std::lround(color.green() * a)),
                int(std::lround(color.blue() * a)), int(std::lround(255 * a)));
        }
    }
    return result;
}

DecorationRing::DecorationRing(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DecorationRing::changed()
{
    // Side = diameter + line width (half the stroke on each side) + the glow margin on each side;
    // a non-positive diameter gives 0. Example: diameter 98, width 3 and glow radius 5 give margin
    // ceil(7.5) = 8 and side 117.
    const qreal side = diameter_ > 0 ? diameter_ + lineWidth_ + 2 * glowMargin() : 0;
    // Only the implicit size is set. A width or height set from QML moves the ring's centre but
    // not its diameter.
    setImplicitSize(side, side);
    emit ringChanged();
    update();
}

void DecorationRing::setDiameter(qreal diameter)
{
    // Each setter returns on an unchanged value, so ringChanged fires only for real changes.
    if (diameter == diameter_)
        return;
    diameter_ = diameter;
    changed();
}

void DecorationRing::setLineWidth(qreal lineWidth)
{
    if (lineWidth == lineWidth_)
        return;
    lineWidth_ = lineWidth;
    changed();
}

void DecorationRing::setDashPattern(const QList<qreal> &pattern)
{
    if (pattern == dashPattern_)
        return;
    dashPattern_ = pattern;
    changed();
}

void DecorationRing::setColor(const QColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    changed();
}

void DecorationRing::setGlowRadius(qreal radius)
{
    if (radius == glowRadius_)
        return;
    glowRadius_ = radius;
    changed();
}

void DecorationRing::setGlowColor(const QColor &color)
{
    if (color == glowColor_)
        return;
    glowColor_ = color;
    changed();
}

qreal DecorationRing::glowMargin() const
{
    // Matches the blur kernel's reach, so the glow fits inside the item; a non-positive radius
    // adds no margin.
    return glowRadius_ > 0 ? std::ceil(3 * glowSigma(glowRadius_)) : 0;
}

QPen DecorationRing::pen(const QColor &color) const
{
    QPen pen(color, lineWidth_);
    // The platform's stroke defaults: butt caps, miter joins with limit 10, dash phase 0.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    // A list that is not exactly two entries long draws a solid ring.
    if (dashPattern_.size() == 2)
        pen.setDashPattern(penDashPattern(dashPattern_[0], dashPattern_[1], lineWidth_));
    return pen;
}

void DecorationRing::strokeRing(QPainter *painter, const QPointF &centre, const QColor &color) const
{
    const qreal r = diameter_ / 2;
    const QRectF box(centre.x() - r, centre.y() - r, diameter_, diameter_);
    // From the trailing point, clockwise on screen, as the platform's circle path runs.
    QPainterPath path;
    // The start point decides where the first dash falls, so moving it shifts every dash around
    // the ring.
    path.arcMoveTo(box, 0);
    path.arcTo(box, 0, -360);
    painter->setPen(pen(color));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}

QImage DecorationRing::glowImage(qreal dpr) const
{
    // The mask covers the whole item in device pixels, rounded up, so the glow is blurred at the
    // resolution it is shown at.
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawing in item coordinates after scaling keeps this stroke the same as the one paint
        // draws. The blur sigma below is scaled by dpr to match.
        p.scale(dpr, dpr);
        // Black is arbitrary, because blurredAlpha keeps only the stroke's alpha.
        strokeRing(&p, QPointF(width() / 2, height() / 2), Qt::black);
    }
    QImage glow = blurredAlpha(mask, glowSigma(glowRadius_) * dpr, glowColor_);
    // Marks the image as high-density, so drawImage places it at the item's logical size.
    glow.setDevicePixelRatio(dpr);
    return glow;
}

void DecorationRing::paint(QPainter *painter)
{
    // A zero or negative diameter or line width draws nothing, glow included.
    if (diameter_ <= 0 || lineWidth_ <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    if (glowRadius_ > 0) {
        // With no window yet, the glow is rendered at ratio 1.
        const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        // The glow is drawn first, so the sharp ring is stroked over its blurred copy.
        painter->drawImage(QPointF(0, 0), glowImage(dpr));
    }
    strokeRing(painter, QPointF(width() / 2, height() / 2), color_);
}

} // namespace quorvina
