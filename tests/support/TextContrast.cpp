/*
 * Measures, for each text drawn in a Qt Quick window, how well its colour stands out from what a
 * grab of the window shows behind it. collect walks the item tree depth-first and carries two
 * things down to each child: the product of opacities and the intersection of clipping boxes. For
 * each qualifying text item, it takes the most common pixel colour in the item's visible box as
 * the background. The text colour is blended over that background by its effective alpha, and
 * contrastRatio compares the two by relative luminance. lowContrasts then formats the samples that
 * fall below a threshold.
 */
#include "TextContrast.h"

#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

namespace quorvina::test {
namespace {

double luminance(const QColor &c)
{
    // Converts an sRGB channel to linear light; the weighted sum below then gives white 1 and
    // black 0.
    const auto channel
        = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor over(const QColor &front, double alpha, const QColor &back)
{
    return QColor::fromRgbF(float(front.redF() * alpha + back.redF() * (1 - alpha)),
        float(front.greenF() * alpha + back.greenF() * (1 - alpha)),
        float(front.blueF() * alpha + back.blueF() * (1 - alpha)));
}

// On a gradient no colour behind the text covers much of its box, and the glyphs' own colour
// can outnumber each of them; it counts as the background only when it covers most of the box.
QColor mostCommon(const QImage &frame, const QRect &area, QRgb textColour)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[frame.pixel(x, y) | 0xff000000u];
    // With 100 pixels in the box and 30 in the text's colour, 60 < 100, so the text colour is
    // skipped; at 50 or more it may win.
    const bool textIsMinority = counts.value(textColour) * 2 < area.width() * area.height();
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (textIsMinority && it.key() == textColour)
            continue;
        // Strictly greater, so on a tie the first colour met in the hash's unspecified order is
        // kept.
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return QColor::fromRgb(best);
}

void collect(
    QQuickItem *item, double opacity, QRectF clip, const QImage &frame, QList<TextContrast> &out)
{
    if (!item->isVisible())
        return;
    opacity *= item->opacity();
    // Opacities only multiply downward, so below half nothing under this item can reach the
    // threshold either, and the whole subtree is skipped.
    if (opacity < 0.5)
        return;
    const QRectF box = item->mapRectToScene(item->boundingRect());
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) {
        const QString text = item->property("text").toString();
        const QColor colour = item->property("color").value<QColor>();
        const QRect area = box.intersected(clip).toAlignedRect().intersected(frame.rect());
        const double alpha = colour.alphaF() * opacity;
        // Symbols are icon-font glyphs in the private use area: pictures, not text.
        const bool symbol = !text.isEmpty() && text.at(0).category() == QChar::Other_PrivateUse;
        if (!text.isEmpty() && !symbol && alpha >= 0.5
            && area.width() * area.height() * 2 >= box.width() * box.height() && !area.isEmpty()) {
            TextContrast sample;
            sample.text = text;
            sample.behind = mostCommon(frame, area, colour.rgb() | 0xff000000u);
            // The colour seen on screen: black at alpha 0.5 over white gives a mid grey of about
            // 0.5 per channel.
            sample.colour = over(colour, alpha, sample.behind);
            sample.ratio = contrastRatio(sample.colour, sample.behind);
            sample.box = box;
            sample.item = item;
            out.append(sample);
        }
    }
    // The item's own box clips only its children, so the clip narrows after this item's sample is
    // taken.
    if (item->clip())
        clip = clip.intersected(box);
    for (QQuickItem *child : item->childItems())
        collect(child, opacity, clip, frame, out);
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QList<TextContrast> textContrasts(QQuickWindow *window, const QImage &frame)
{
    QList<TextContrast> out;
    collect(window->contentItem(), 1.0, QRectF(QPointF(0, 0), window->size()), frame, out);
    return out;
}

QString lowContrasts(const QList<TextContrast> &texts, double minimum)
{
    QStringList lines;
    for (const TextContrast &t : texts)
        if (t.ratio < minimum)
            lines.append(QStringLiteral("\"%1\": %2 on %3, %4:1")
                             .arg(t.text.left(40), t.colour.name(), t.behind.name())
                             .arg(t.ratio, 0, 'f', 2));
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorvina::test
