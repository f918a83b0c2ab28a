#pragma once

#include <QSize>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace quorvina::test {

// Hands the application a desktop palette as a light or a dark desktop theme does.
void setDesktopPalette(bool dark);

// The item named `objectName` at or under `item` in the item tree; popups and views shown in a
// window are found there, not among the window's child objects.
QQuickItem *findItem(QQuickItem *item, const QString &objectName);

// Shows `root` at `size` in `window` with the window's background and the desktop scheme as the
// application sets them; empty once the window is exposed, else what went wrong.
QString showInWindow(QQuickWindow &window, QQuickItem *root, QSize size);

// A click at the centre of `target` once the window's layouts have settled: an item a reply has
// just shown or moved is polished into place before the next frame, not when the reply lands.
// Where the layout replaced `target`, the click lands where it was.
void tap(QQuickWindow &window, QQuickItem *target);

} // namespace quorvina::test
