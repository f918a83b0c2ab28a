#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace quorvina::test {

// One text on screen: its colour as drawn (its opacity taken into account), the colour most of
// its box shows in the frame (what lies behind it), and the contrast ratio of the two.
struct TextContrast {
    QString text;
    QColor colour;
    QColor behind;
    double ratio = 0;
    QRectF box; // where the text lies in the window
    const QQuickItem *item = nullptr; // the text's item, alive while the window shows it
};

// The WCAG contrast ratio, 1 (none) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// Every text of `window` that `frame` (its grab) shows: visible, at least half opaque, inside
// the window and its clipping ancestors. Placeholders of empty fields count; empty texts not.
QList<TextContrast> textContrasts(QQuickWindow *window, const QImage &frame);

// The texts below `minimum`, one a line, for a failure message; empty when there are none.
QString lowContrasts(const QList<TextContrast> &texts, double minimum);

} // namespace quorvina::test
