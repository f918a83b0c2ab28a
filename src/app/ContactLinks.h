#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>
#include <QVariantList>

#include <vector>

namespace quorvina {

// One link of the contact page. `key` names the destination: "chat", "group", "social",
// "source" or "website"; `label` is the build's text for the first three that have one.
struct ContactEntry {
    QString key;
    QString label;
    QString symbol;
    QString address;
    friend bool operator==(const ContactEntry &, const ContactEntry &) = default;
};

// The group's invite link, as opened links expect it.
QString communityGroupLink(const QString &groupId);
// The entries as this build configured them, in page order.
std::vector<ContactEntry> configuredContactEntries();
// Those of `entries` whose address is a valid absolute URL with a host; each one left out is
// logged.
std::vector<ContactEntry> usableContactEntries(const std::vector<ContactEntry> &entries);

// The contact page's links, fixed at build time.
class ContactLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{key, label, symbol, address}], the usable configured entries.
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)
public:
    using QObject::QObject;

    QVariantList entries() const;
};

} // namespace quorvina
