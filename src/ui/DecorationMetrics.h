#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>

namespace quorvina {

// The avatar decoration values, matched exactly: "Crown", "" and unknown values are None.
enum class Decoration { None, Cyberpunk, Neon, Crown, Matrix, Fire };
Decoration decorationFromValue(const QString &value);
QString decorationValue(Decoration decoration); // "none", "cyberpunk", ...

// How one view draws a decoration's ring. Lengths are in points (device-independent pixels).
struct DecorationMetrics {
    qreal ringDiameter = 0; // 0: nothing is drawn
    qreal lineWidth = 0; // centred on the ring, so half of it lies outside the diameter
    qreal dashOn = 0; // 0: a solid ring
    qreal dashOff = 0;
    qreal glowRadius = 0; // 0: no glow
    qreal badgeFontSize = 0; // crown only
    qreal badgeOffset = 0; // crown only: how far the badge's centre sits above the avatar's

    friend bool operator==(const DecorationMetrics &, const DecorationMetrics &) = default;
};

// The metrics of ChatAvatarView, whose avatar is `size` points wide.
DecorationMetrics chatAvatarDecorationMetrics(Decoration decoration, qreal size);

// The metrics of the profile screen's 90-point avatar.
DecorationMetrics profileDecorationMetrics(Decoration decoration);

// QPen measures dash and gap lengths in line widths, not in points.
QList<qreal> penDashPattern(qreal dashOn, qreal dashOff, qreal lineWidth);

// The decoration rules for QML.
class Decorations : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Decorations(QObject *parent = nullptr) : QObject(parent) { }

    // The decoration's value as drawn ("none" for anything unknown) and ChatAvatarView's
    // metrics for it: decoration, ringDiameter, lineWidth, dashPattern ([on, off] in points,
    // [] when solid), glowRadius, badgeFontSize, badgeOffset.
    Q_INVOKABLE QVariantMap chatAvatarMetrics(const QString &decoration, qreal size) const;
    // The same keys for the profile screen's avatar.
    Q_INVOKABLE QVariantMap profileMetrics(const QString &decoration) const;
};

} // namespace quorvina
