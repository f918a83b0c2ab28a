#pragma once

#include <QString>

class QQuickItem;

namespace quorvina::test {

// Hands the application a desktop palette as a light or a dark desktop theme does.
void setDesktopPalette(bool dark);

// The item named `objectName` at or under `item` in the item tree; popups and views shown in a
// window are found there, not among the window's child objects.
QQuickItem *findItem(QQuickItem *item, const QString &objectName);

} // namespace quorvina::test
