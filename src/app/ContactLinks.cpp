/*
 * Supplies the contact page's links, fixed when the program is built. configuredContactEntries
 * turns the build macros into entries, each with a key, a label, a symbol name and an address, and
 * builds the group's address with communityGroupLink. usableContactEntries then drops and logs any
 * entry whose address is not an absolute URL with a host. ContactLinks::entries turns the
 * remaining entries into QVariantMaps for QML, works this out once and keeps the list for the life
 * of the process.
 */
#include "app/ContactLinks.h"

#include <QLoggingCategory>
#include <QUrlQuery>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcContact, "quorvina.contact")

// Build settings (src/app/pages.cmake); these fallbacks only serve a build without them.
#ifndef QUORVINA_CONTACT_CHAT_LABEL
#define QUORVINA_CONTACT_CHAT_LABEL "Community Chat"
#endif
#ifndef QUORVINA_CONTACT_CHAT_URL
#define QUORVINA_CONTACT_CHAT_URL "https://chat.quorvina.example.org"
#endif
#ifndef QUORVINA_CONTACT_GROUP_ID
#define QUORVINA_CONTACT_GROUP_ID "quorvina-community"
#endif
#ifndef QUORVINA_CONTACT_SOCIAL_LABEL
#define QUORVINA_CONTACT_SOCIAL_LABEL "Social"
#endif
#ifndef QUORVINA_CONTACT_SOCIAL_URL
#define QUORVINA_CONTACT_SOCIAL_URL "https://social.quorvina.example.org/@quorvina"
#endif
#ifndef QUORVINA_CONTACT_SOURCE_LABEL
#define QUORVINA_CONTACT_SOURCE_LABEL "Source Code"
#endif
#ifndef QUORVINA_CONTACT_SOURCE_URL
#define QUORVINA_CONTACT_SOURCE_URL "https://git.quorvina.example.org/quorvina"
#endif
#ifndef QUORVINA_CONTACT_WEBSITE_URL
#define QUORVINA_CONTACT_WEBSITE_URL "https://quorvina.example.org"
#endif

namespace quorvina {

QString communityGroupLink(const QString &groupId)
{
    QUrl url;
    url.setScheme(QStringLiteral("quorvina"));
    url.setHost(QStringLiteral("invite"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("group"));
    query.addQueryItem(QStringLiteral("id"), groupId);
    url.setQuery(query);
    // FullyEncoded percent-encodes any non-ASCII characters in the id, so the result is plain
    // ASCII text.
    return url.toString(QUrl::FullyEncoded);
}

std::vector<ContactEntry> configuredContactEntries()
{
    // The macros are UTF-8 string literals, so decoding them this way keeps any non-ASCII label
    // text intact.
    const auto text = [](const char *utf8) { return QString::fromUtf8(utf8); };
    // Vector order is page order. The "group" and "website" entries have an empty label; the other
    // three take their label from the build.
    return {
        {QStringLiteral("chat"), text(QUORVINA_CONTACT_CHAT_LABEL),
            QStringLiteral("bubble.left.and.bubble.right.fill"), text(QUORVINA_CONTACT_CHAT_URL)},
        {QStringLiteral("group"), QString(), QStringLiteral("person.3.fill"),
            communityGroupLink(text(QUORVINA_CONTACT_GROUP_ID))},
        {QStringLiteral("social"), text(QUORVINA_CONTACT_SOCIAL_LABEL), QStringLiteral("xmark"),
            text(QUORVINA_CONTACT_SOCIAL_URL)},
        {QStringLiteral("source"), text(QUORVINA_CONTACT_SOURCE_LABEL),
            QStringLiteral("chevron.left.forwardslash.chevron.right"),
            text(QUORVINA_CONTACT_SOURCE_URL)},
        {QStringLiteral("website"), QString(), QStringLiteral("globe"),
            text(QUORVINA_CONTACT_WEBSITE_URL)},
    };
}

std::vector<ContactEntry> usableContactEntries(const std::vector<ContactEntry> &entries)
{
    std::vector<ContactEntry> usable;
    for (const ContactEntry &entry : entries) {
        // StrictMode rejects addresses that are loosely formed rather than repairing them. The
        // address must then be valid, carry a scheme and have a host. "mailto:a@b" has a scheme
        // but no authority, so it is left out; the group link passes with host "invite".
        const QUrl url(entry.address, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative() && !url.host().isEmpty())
            usable.push_back(entry);
        else
            qCWarning(lcContact, "Contact link \"%s\" left out: %s is not an absolute URL",
                qPrintable(entry.key), qPrintable(entry.address));
    }
    // Input order is kept. An empty input, or one in which every address fails, gives an empty
    // list.
    return usable;
}

QVariantList ContactLinks::entries() const
{
    // Worked out once, so a bad build setting is logged once.
    static const QVariantList list = [] {
        QVariantList result;
        for (const ContactEntry &entry : usableContactEntries(configuredContactEntries()))
            result.append(QVariantMap {{QStringLiteral("key"), entry.key},
                {QStringLiteral("label"), entry.label}, {QStringLiteral("symbol"), entry.symbol},
                {QStringLiteral("address"), entry.address}});
        return result;
    }();
    return list;
}

} // namespace quorvina
