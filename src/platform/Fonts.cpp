#include "platform/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFonts, "quorvina.fonts")

namespace quorvina {

namespace {

QString loadFont(const char *resource)
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(resource));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qCWarning(lcFonts, "Could not load the icon font %s", resource);
        return QString();
    }
    return families.first();
}

} // namespace

const char *iconFontResource(IconFont font)
{
    return font == IconFont::MaterialDesignIcons ? kDesignIconFontResource : kIconFontResource;
}

QString iconFontFamily(IconFont font)
{
    static const QString material = loadFont(kIconFontResource);
    static const QString design = loadFont(kDesignIconFontResource);
    return font == IconFont::MaterialDesignIcons ? design : material;
}

QStringList fallbackFamilies()
{
    return {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Color Emoji")};
}

void registerFonts()
{
    iconFontFamily(IconFont::MaterialIcons);
    iconFontFamily(IconFont::MaterialDesignIcons);

    QFont font = QGuiApplication::font();
    const QStringList fallbacks = fallbackFamilies();
    if (font.families().endsWith(fallbacks.last()))
        return;
    // The platform may name an alias ("Sans Serif") that only resolves while it stands alone;
    // in a list, Qt would skip it and draw Latin text with the first fallback.
    QStringList families {QFontInfo(font).family()};
    for (const QString &fallback : fallbacks)
        if (!families.contains(fallback))
            families.append(fallback);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

} // namespace quorvina
