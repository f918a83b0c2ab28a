/*
 * Maps the symbol names used in QML to single glyph characters of the bundled icon fonts through a
 * compile-time table kept sorted by name and searched by bisection. One catalog object, parented
 * to the application object, serves as the QML singleton; create hands that same object to every
 * engine. glyph and fontFamilyOf both resolve names through find: glyph returns the character, and
 * fontFamilyOf returns the family of the font holding it, which loads that font on first use. Each
 * unknown name is logged once, tracked in m_reported.
 */
#include "platform/SymbolCatalog.h"

#include "platform/Fonts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>
#include <array>

Q_LOGGING_CATEGORY(lcSymbols, "quorvina.symbols")

namespace quorvina {
namespace {

// Sorted by symbol name (checked below), so lookups can bisect. Where the font has no circled or
// outlined twin of an icon, the plain glyph stands in. Material Icons has no crown; Material
// Design Icons has.
constexpr std::array kGlyphs {
    SymbolGlyph {"bubble.left.and.bubble.right.fill", "forum", 0xe0bf},
    SymbolGlyph {"bubble.left.fill", "chat_bubble", 0xe0ca},
    SymbolGlyph {"c.circle", "copyright", 0xe90c},
    SymbolGlyph {"camera.fill", "photo_camera", 0xe412},
    SymbolGlyph {"checkmark.message.fill", "mark_chat_read", 0xf18b},
    SymbolGlyph {"chevron.left", "chevron_left", 0xe5cb},
    SymbolGlyph {"chevron.left.forwardslash.chevron.right", "code", 0xe86f},
    SymbolGlyph {"chevron.right", "chevron_right", 0xe5cc},
    SymbolGlyph {"clock.fill", "watch_later", 0xe924},
    SymbolGlyph {"crown.fill", "crown", 0xf1a5, IconFont::MaterialDesignIcons},
    SymbolGlyph {"doc.on.doc", "content_copy", 0xe14d},
    SymbolGlyph {"ellipsis.circle", "pending", 0xef64},
    SymbolGlyph {"exclamationmark.shield.fill", "gpp_maybe", 0xf014},
    SymbolGlyph {"gearshape.fill", "settings", 0xe8b8},
    SymbolGlyph {"globe", "language", 0xe894},
    SymbolGlyph {"info.circle", "info_outline", 0xe88f},
    SymbolGlyph {"link", "link", 0xe157},
    SymbolGlyph {"magnifyingglass", "search", 0xe8b6},
    SymbolGlyph {"message.fill", "chat", 0xe0b7},
    SymbolGlyph {"paintpalette.fill", "palette", 0xe40a},
    SymbolGlyph {"paperplane.fill", "send", 0xe163},
    SymbolGlyph {"pencil", "edit", 0xe3c9},
    SymbolGlyph {"pencil.circle", "mode_edit_outline", 0xf035},
    SymbolGlyph {"pencil.circle.fill", "edit", 0xe3c9},
    SymbolGlyph {"person.3.fill", "groups", 0xf233},
    SymbolGlyph {"person.badge.plus", "person_add", 0xe7fe},
    SymbolGlyph {"person.circle.fill", "account_circle", 0xe853},
    SymbolGlyph {"person.crop.circle.badge.plus", "person_add_alt_1", 0xef65},
    SymbolGlyph {"person.crop.rectangle.fill", "badge", 0xea67},
    SymbolGlyph {"person.fill.checkmark", "how_to_reg", 0xe174},
    SymbolGlyph {"photo", "photo", 0xe410},
    SymbolGlyph {"plus", "add", 0xe145},
    SymbolGlyph {"plus.circle", "add_circle_outline", 0xe148},
    SymbolGlyph {"plus.circle.fill", "add_circle", 0xe147},
    SymbolGlyph {"qrcode", "qr_code", 0xef6b},
    SymbolGlyph {"qrcode.viewfinder", "qr_code_scanner", 0xf206},
    SymbolGlyph {"rectangle.portrait.and.arrow.right", "logout", 0xe9ba},
    SymbolGlyph {"shield.fill", "shield", 0xe9e0},
    SymbolGlyph {"sparkles", "auto_awesome", 0xe65f},
    SymbolGlyph {"square.and.arrow.up", "ios_share", 0xe6b8},
    SymbolGlyph {"star.fill", "star", 0xe838},
    SymbolGlyph {"text.line.2.summary", "summarize", 0xf071},
    SymbolGlyph {"trash", "delete_outline", 0xe92e},
    SymbolGlyph {"trash.fill", "delete", 0xe872},
    SymbolGlyph {"xmark", "close", 0xe5cd},
    SymbolGlyph {"xmark.circle", "highlight_off", 0xe888},
};

// string_view comparison is lexicographic by byte and constexpr, so the same ordering serves the
// compile-time checks and the lookups in find.
constexpr bool bySymbol(const SymbolGlyph &a, const SymbolGlyph &b)
{
    return a.symbol < b.symbol;
}
// Adding an entry out of order fails the build; find's lower_bound depends on this order.
static_assert(std::is_sorted(kGlyphs.begin(), kGlyphs.end(), bySymbol));
// Because the table is sorted, any duplicate names would be neighbours, so checking adjacent pairs
// is enough to reject them.
static_assert(std::adjacent_find(kGlyphs.begin(), kGlyphs.end(),
                  [](const SymbolGlyph &a, const SymbolGlyph &b) { return a.symbol == b.symbol; })
    == kGlyphs.end());

} // namespace

SymbolCatalog::SymbolCatalog(QObject *parent) : QObject(parent) { }

SymbolCatalog *SymbolCatalog::instance()
{
    // Owned by the application object, so it goes with it and every engine shares it.
    static QPointer<SymbolCatalog> catalog;
    // The QPointer turns null once the application object deletes the catalog, so a later call
    // builds a new one; with no application object yet, the catalog has no parent.
    if (!catalog)
        catalog = new SymbolCatalog(QCoreApplication::instance());
    return catalog;
}

SymbolCatalog *SymbolCatalog::create(QQmlEngine *, QJSEngine *)
{
    SymbolCatalog *catalog = instance();
    // Keeps C++ ownership so that no engine's garbage collector deletes the object the engines
    // share.
    QJSEngine::setObjectOwnership(catalog, QJSEngine::CppOwnership);
    return catalog;
}

std::span<const SymbolGlyph> SymbolCatalog::entries()
{
    return kGlyphs;
}

const SymbolGlyph *SymbolCatalog::find(QStringView symbol)
{
    // The table keys are byte strings, so the name is converted to UTF-8 once and compared as
    // bytes.
    const QByteArray key = symbol.toUtf8();
    const std::string_view wanted(key.constData(), size_t(key.size()));
    const auto it = std::lower_bound(kGlyphs.begin(), kGlyphs.end(), wanted,
        [](const SymbolGlyph &entry, std::string_view name) { return entry.symbol < name; });
    // lower_bound only gives the first entry not less than the name. For example, "plu" lands on
    // "plus", which differs, so the result is null.
    if (it == kGlyphs.end() || it->symbol != wanted)
        return nullptr;
    return &*it;
}

QString SymbolCatalog::fontFamilyOf(const QString &symbol) const
{
    const SymbolGlyph *entry = find(symbol);
    // An empty family leaves the text on the application font, where the glyph from glyph() is
    // also empty.
    return entry ? iconFontFamily(entry->font) : QString();
}

QStringList SymbolCatalog::names() const
{
    QStringList list;
    list.reserve(qsizetype(kGlyphs.size()));
    for (const SymbolGlyph &entry : kGlyphs)
        list.append(QString::fromLatin1(entry.symbol.data(), qsizetype(entry.symbol.size())));
    return list;
}

QString SymbolCatalog::glyph(const QString &symbol)
{
    // Returns empty for an empty name without a warning, since no lookup happens.
    if (symbol.isEmpty())
        return {};
    if (const SymbolGlyph *entry = find(symbol))
        return QString(QChar(entry->codepoint));
    // m_reported keeps every distinct unknown name for the process lifetime, which is why glyph is
    // not const.
    if (!m_reported.contains(symbol)) {
        m_reported.insert(symbol);
        qCWarning(
            lcSymbols, "Unknown symbol \"%s\"; drawing the fallback glyph", qUtf8Printable(symbol));
    }
    return {};
}

} // namespace quorvina
