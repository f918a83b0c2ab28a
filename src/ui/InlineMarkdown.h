#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace quorvina {

// Renders the inline subset of Markdown that localisation keys use (emphasis, strong, code
// spans, http/https/mailto links) into markup for Text.StyledText. Everything else, raw HTML
// included, comes out as escaped literal text; line breaks become <br>.
QString renderInlineMarkdown(const QString &markdown);
// Code spans are drawn in `codeColor`: StyledText has no monospace tag.
QString renderInlineMarkdown(const QString &markdown, const QColor &codeColor);

// The renderer for QML: `InlineMarkdown.render(text)`. Stateless.
class InlineMarkdown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static InlineMarkdown *create(QQmlEngine *, QJSEngine *) { return new InlineMarkdown; }

    Q_INVOKABLE QString render(const QString &markdown) const;
    Q_INVOKABLE QString render(const QString &markdown, const QColor &codeColor) const;
};

} // namespace quorvina
