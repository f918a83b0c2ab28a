#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>

class QQmlEngine;
class QQuickWindow;

namespace quorvina::test {

// Writes `image` as <build>/screenshots/<name>.png; the path, or empty when it could not.
QString saveScreenshot(const QImage &image, const QString &name);

struct Screenshot {
    QImage image;
    QString path; // where the PNG was written
    QString error; // non-empty when the component failed to load or render
};

// Renders the QML type `typeName` of module `module` offscreen at `size`, with `properties`
// set at creation, lets its bindings and animations settle for `settleMs`, and writes
// <build>/screenshots/<name>.png. An Item is shown in a window of the system background, as the
// application's. `inspect`, when given, sees the window and its frame before they go.
Screenshot renderComponent(QQmlEngine &engine, const QString &module, const QString &typeName,
    QSize size, const QString &name, const QVariantMap &properties = {}, int settleMs = 50,
    const std::function<void(QQuickWindow *, const QImage &)> &inspect = {});

} // namespace quorvina::test
