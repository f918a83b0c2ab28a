/*
 * Helpers for driving Qt Quick scenes in tests: a palette like that of a light or dark desktop, a
 * depth-first search of the item tree by object name, a window set up with the application's
 * background and scheme, and a mouse click that first waits for pending polish.
 */
#include "QuickHelpers.h"

#include "platform/Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace quorvina::test {

void setDesktopPalette(bool dark)
{
    QPalette palette = QGuiApplication::palette();
    // Only the window, base, text and button roles are set; the other roles keep the current
    // palette's colours. showInWindow reads its dark choice from this palette.
    palette.setColor(QPalette::Window, dark ? QColor("#1e1e1e") : QColor("#efefef"));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::Base, dark ? QColor("#2a2a2a") : Qt::white);
    palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::Button, dark ? QColor("#353535") : QColor("#efefef"));
    palette.setColor(QPalette::ButtonText, dark ? Qt::white : Qt::black);
    QGuiApplication::setPalette(palette);
}

QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    if (!item)
        return nullptr;
    // The search is depth-first in childItems order, parent before children, and the first match
    // wins. With duplicate names, the highest and earliest item in the tree is returned; a null
    // start gives null.
    if (item->objectName() == objectName)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

void tap(QQuickWindow &window, QQuickItem *target)
{
    const auto centre = [](QQuickItem *item) {
        return item->mapToScene(item->boundingRect().center()).toPoint();
    };
    // The position is taken before the wait so that, if the target is deleted during polish, the
    // click still lands where the target was.
    QPoint at = centre(target);
    QPointer<QQuickItem> kept(target);
    // A window that never settles still gets the click; the test's own checks then speak.
    QQuickTest::qWaitForPolish(&window);
    // A view's layout may replace the delegate found with a new one in the same place.
    if (kept)
        at = centre(kept);
    QTest::mouseClick(&window, Qt::LeftButton, {}, at);
}

QString showInWindow(QQuickWindow &window, QQuickItem *root, QSize size)
{
    if (!root)
        return QStringLiteral("no item to show");
    // The background follows whether the current application palette reads as dark, for example
    // after setDesktopPalette(true).
    const bool dark = Colors::isDark(QGuiApplication::palette());
    window.setColor(Colors::set(dark).systemBackground);
    qmlAttachedPropertiesObject<Colors>(window.contentItem())
        ->setProperty("scheme", int(Colors::Desktop));
    window.resize(size);
    // The root is sized explicitly, because a reparented item keeps its own size instead of
    // following the window.
    root->setParentItem(window.contentItem());
    root->setSize(size);
    window.show();
    // After the null-root check, a window that is not exposed is the only error; the window stays
    // shown either way.
    return QTest::qWaitForWindowExposed(&window) ? QString() : QStringLiteral("not exposed");
}

} // namespace quorvina::test
