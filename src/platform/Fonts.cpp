/*
 * Registers the bundled icon font files with Qt's font database on first need and caches each
 * family name, so each file is loaded at most once per process. It also extends the
 * application-wide font with a list of fallback families for characters the platform family lacks.
 * registerFonts forces both icon loads and then applies the fallbacks. useFallbackFonts returns
 * early once the font's family list ends with the last fallback, so repeated calls change nothing.
 */
#include "platform/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <array>

Q_LOGGING_CATEGORY(lcFonts, "quorvina.fonts")

namespace quorvina {

namespace {

QString loadFont(const char *resource)
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(resource));
    // A failed addApplicationFont returns -1, for which Qt reports no families, so every failure
    // ends in the empty-list branch.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qCWarning(lcFonts, "Could not load the icon font %s", resource);
        return QString();
    }
    return families.first();
}

// Indexed by IconFont.
constexpr std::array kIconFontResources {
    ":/resources/fonts/MaterialIcons-Regular.ttf",
    ":/resources/fonts/materialdesignicons-webfont.ttf",
};

} // namespace

const char *iconFontResource(IconFont font)
{
    // The enum value is the index, so the array order must match the declaration order of
    // IconFont.
    return kIconFontResources[std::size_t(font)];
}

QString iconFontFamily(IconFont font)
{
    // The static lambda runs once, on the first call, and loads every icon font then; a font that
    // failed stays empty and is never retried.
    static const auto families = [] {
        std::array<QString, kIconFontResources.size()> loaded;
        for (std::size_t i = 0; i < loaded.size(); ++i)
            loaded[i] = loadFont(kIconFontResources[i]);
        return loaded;
    }();
    return families[std::size_t(font)];
}

QStringList fallbackFamilies()
{
    return {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Color Emoji")};
}

void registerFonts()
{
    iconFontFamily(IconFont::MaterialIcons);
    iconFontFamily(IconFont::MaterialDesignIcons);
    useFallbackFonts();
}

void useFallbackFonts()
{
    QFont font = QGuiApplication::font();
    const QStringList fallbacks = fallbackFamilies();
    if (font.families().endsWith(fallbacks.last()))
        return;
    // The platform may name an alias ("Sans Serif") that only resolves while it stands alone;
    // in a list, Qt would skip it and draw Latin text with the first fallback.
    QStringList families {QFontInfo(font).family()};
    // Skips a fallback that is already present, for example when the platform family itself is one
    // of them.
    for (const QString &fallback : fallbacks)
        if (!families.contains(fallback))
            families.append(fallback);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

} // namespace quorvina
