#include "platform/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFonts, "quorvina.fonts")

namespace quorvina {

QString iconFontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFontResource));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lcFonts, "Could not load the icon font %s", kIconFontResource);
            return QString();
        }
        return families.first();
    }();
    return family;
}

QStringList fallbackFamilies()
{
    return {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Color Emoji")};
}

void registerFonts()
{
    iconFontFamily();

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
