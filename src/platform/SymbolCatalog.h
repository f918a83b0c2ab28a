#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "platform/Fonts.h"

#include <span>
#include <string_view>

class QQmlEngine;
class QJSEngine;

Q_DECLARE_LOGGING_CATEGORY(lcSymbols)

namespace quorvina {

// A system symbol name and the glyph of a bundled icon font drawn for it.
struct SymbolGlyph {
    std::string_view symbol; // e.g. "person.3.fill"
    std::string_view material; // the icon's name in its font's codepoint list
    char16_t codepoint;
    IconFont font = IconFont::MaterialIcons;
};

// Maps the system symbol names the screens use to glyphs of the icon font.
//
// Where symbol names live in QML (tests/platform scans every .qml file under src/ for them and
// fails on a name missing here):
//   - `Symbol { name: "..." }`, and
//   - any property whose name ends in `symbol` or `Symbol`, as a QML binding or a key of a
//     JavaScript object (`property string leadingSymbol: "link"`,
//     `model: [{ title: qsTr("Join"), symbol: "link" }]`).
// Every string literal of such a binding counts (`name: isMe ? "trash" : "link"`). Names built
// at run time are not checked, so keep them as whole literals in one of these places.
class SymbolCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList names READ names CONSTANT)

public:
    static SymbolCatalog *instance();
    static SymbolCatalog *create(QQmlEngine *, QJSEngine *);

    static std::span<const SymbolGlyph> entries();
    static const SymbolGlyph *find(QStringView symbol);

    // The family to draw one symbol's glyph with; the application font's for an unknown name.
    Q_INVOKABLE QString fontFamilyOf(const QString &symbol) const;
    QStringList names() const;

    // The glyph as a one-character string; empty for an empty or unknown name. An unknown name
    // is logged once per process, however many items show it.
    Q_INVOKABLE QString glyph(const QString &symbol);

private:
    explicit SymbolCatalog(QObject *parent);

    QSet<QString> m_reported;
};

} // namespace quorvina
