/*
 * Message actions called from QML: copying text and scrolling a ListView to a row. position()
 * snaps the view to a row through the view's own properties. scrollToLastMessage() measures the
 * target by snapping once, restores the old offset and animates between the two. The animation is
 * named so that a later call can find it.
 */
#include "chat/ChatMessageActions.h"

#include <QClipboard>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>

namespace quorvina::chat {

namespace {

constexpr auto kAnimationName = "scrollToLastMessage";
constexpr int kAnimationMs = 250;
constexpr int kListViewEnd = 2; // ListView.End

// Rows outside 0..count-1 are ignored. Example: contentY 1000 after snapping plus bottomMargin 16
// gives 1016, clamped between originY - topMargin and originY + contentHeight + bottomMargin -
// height.
void position(QQuickItem *list, int row)
{
    if (row < 0 || row >= list->property("count").toInt())
        return;
    QMetaObject::invokeMethod(
        list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, kListViewEnd));
    // The view puts the row's bottom at its edge; the end margin belongs below it.
    const qreal origin = list->property("originY").toReal();
    const qreal lowest = origin - list->property("topMargin").toReal();
    const qreal bottomMargin = list->property("bottomMargin").toReal();
    const qreal highest
        = origin + list->property("contentHeight").toReal() + bottomMargin - list->height();
    const qreal y = list->property("contentY").toReal() + bottomMargin;
    list->setProperty("contentY", qMax(lowest, qMin(y, highest)));
}

} // namespace

void ChatMessageActions::copyMessageText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void ChatMessageActions::scrollToLastMessage(QQuickItem *list, int row)
{
    if (!list)
        return;
    // One animation per list, so a new request never competes with an older one for contentY.
    if (auto *running = list->findChild<QPropertyAnimation *>(
            QLatin1String(kAnimationName), Qt::FindDirectChildrenOnly))
        delete running;

    const qreal from = list->property("contentY").toReal();
    position(list, row);
    const qreal to = list->property("contentY").toReal();
    // Example: with a view 600 high, a distance of 1500 exceeds 1200 and the snapped position is
    // kept as a jump.
    if (qFuzzyCompare(from, to) || qAbs(to - from) > 2 * list->height())
        return;

    list->setProperty("contentY", from);
    auto *animation = new QPropertyAnimation(list, "contentY", list);
    animation->setObjectName(QLatin1String(kAnimationName));
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // Rows built on the way replace their estimated heights: end exactly where asked.
    QPointer<QQuickItem> target(list);
    // The QPointer guards a list destroyed before the finish, and the connection's context ends it
    // with the list.
    QObject::connect(animation, &QPropertyAnimation::finished, list, [target, row] {
        if (target)
            position(target, row);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace quorvina::chat
