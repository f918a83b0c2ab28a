/*
 * Converts decoration names to the Decoration enum and back. It gives each decoration fixed ring
 * metrics, scaled by avatar size for the chat avatar and fixed for the profile avatar. The
 * Decorations singleton packs those metrics into QVariantMaps for QML, and every call recomputes
 * them.
 */
#include "ui/DecorationMetrics.h"

#include <QVariantList>

namespace quorvina {

Decoration decorationFromValue(const QString &value)
{
    // Compares against decorationValue of each case except None, so both directions share one
    // spelling. "none" itself and any unmatched value fall through to None.
    for (Decoration d : {Decoration::Cyberpunk, Decoration::Neon, Decoration::Crown,
             Decoration::Matrix, Decoration::Fire}) {
        if (value == decorationValue(d))
            return d;
    }
    return Decoration::None;
}

QString decorationValue(Decoration decoration)
{
    switch (decoration) {
    case Decoration::Cyberpunk:
        return QStringLiteral("cyberpunk");
    case Decoration::Neon:
        return QStringLiteral("neon");
    case Decoration::Crown:
        return QStringLiteral("crown");
    case Decoration::Matrix:
        return QStringLiteral("matrix");
    case Decoration::Fire:
        return QStringLiteral("fire");
    case Decoration::None:
        break;
    }
    return QStringLiteral("none");
}

// Ring diameters grow with the avatar by a fixed 4 or 6 points, while the other values stay
// constant. Example: Crown at size 40 gives diameter 44 and a badge 26 points above the centre.
DecorationMetrics chatAvatarDecorationMetrics(Decoration decoration, qreal size)
{
    DecorationMetrics m;
    switch (decoration) {
    case Decoration::Cyberpunk:
        m.ringDiameter = size + 6;
        m.lineWidth = 2;
        m.dashOn = 6;
        m.dashOff = 3;
        break;
    case Decoration::Neon:
        m.ringDiameter = size + 4;
        m.lineWidth = 2;
        m.glowRadius = 3;
        break;
    case Decoration::Crown:
        m.ringDiameter = size + 4;
        m.lineWidth = 1.5;
        m.badgeFontSize = 14;
        // Since size / 2 is the avatar's radius, the badge sits 6 points beyond the avatar's edge.
        m.badgeOffset = size / 2 + 6;
        break;
    case Decoration::Matrix:
        m.ringDiameter = size + 4;
        m.lineWidth = 1.5;
        m.dashOn = 3;
        m.dashOff = 2;
        m.glowRadius = 2;
        break;
    case Decoration::Fire:
        m.ringDiameter = size + 6;
        m.lineWidth = 2;
        m.glowRadius = 4;
        break;
    // None leaves every metric at 0, which a ring reads as nothing to draw.
    case Decoration::None:
        break;
    }
    return m;
}

DecorationMetrics profileDecorationMetrics(Decoration decoration)
{
    // Fixed numbers for one avatar size; they do not scale.
    DecorationMetrics m;
    switch (decoration) {
    case Decoration::Cyberpunk:
        m.ringDiameter = 100;
        m.lineWidth = 3;
        m.dashOn = 8;
        m.dashOff = 4;
        break;
    case Decoration::Neon:
        m.ringDiameter = 98;
        m.lineWidth = 3;
        m.glowRadius = 5;
        break;
    case Decoration::Crown:
        m.ringDiameter = 98;
        m.lineWidth = 2.5;
        m.badgeFontSize = 22;
        m.badgeOffset = 55;
        break;
    case Decoration::Matrix:
        m.ringDiameter = 98;
        m.lineWidth = 2.5;
        m.dashOn = 4;
        m.dashOff = 3;
        m.glowRadius = 4;
        break;
    case Decoration::Fire:
        m.ringDiameter = 100;
        m.lineWidth = 3;
        m.glowRadius = 6;
        break;
    case Decoration::None:
        break;
    }
    return m;
}

// Converts point lengths to QPen's width-relative units. A zero dash or width gives an empty list,
// meaning a solid line. Example: on 6, off 3 and width 2 give [3, 1.5].
QList<qreal> penDashPattern(qreal dashOn, qreal dashOff, qreal lineWidth)
{
    if (dashOn <= 0 || lineWidth <= 0)
        return {};
    return {dashOn / lineWidth, dashOff / lineWidth};
}

namespace {

QVariantMap metricsMap(Decoration d, const DecorationMetrics &m)
{
    // The dash list stays in points and is empty when dashOn is 0. DecorationRing converts a
    // two-element list with penDashPattern when it builds its pen.
    QVariantList dash;
    if (m.dashOn > 0)
        dash = {m.dashOn, m.dashOff};
    return {
        {QStringLiteral("decoration"), decorationValue(d)},
        {QStringLiteral("ringDiameter"), m.ringDiameter},
        {QStringLiteral("lineWidth"), m.lineWidth},
        {QStringLiteral("dashPattern"), dash},
        {QStringLiteral("glowRadius"), m.glowRadius},
        {QStringLiteral("badgeFontSize"), m.badgeFontSize},
        {QStringLiteral("badgeOffset"), m.badgeOffset},
    };
}

} // namespace

QVariantMap Decorations::chatAvatarMetrics(const QString &decoration, qreal size) const
{
    // The returned "decoration" entry is the normalised name, so an unknown input reports "none".
    const Decoration d = decorationFromValue(decoration);
    return metricsMap(d, chatAvatarDecorationMetrics(d, size));
}

QVariantMap Decorations::profileMetrics(const QString &decoration) const
{
    const Decoration d = decorationFromValue(decoration);
    return metricsMap(d, profileDecorationMetrics(d));
}

} // namespace quorvina
