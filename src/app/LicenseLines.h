#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <vector>

namespace quorvina {

enum class LicenseLineKind { Spacer, Title, Title3, Body };

struct LicenseLine {
    QString text; // the whole line, untrimmed
    LicenseLineKind kind = LicenseLineKind::Body;
    friend bool operator==(const LicenseLine &, const LicenseLine &) = default;
};

// The lines of a licence text: strict UTF-8 (anything else gives no lines), split at every
// newline character, empty lines kept, so CRLF leaves an empty line between.
std::vector<LicenseLine> licenseLines(QByteArrayView bytes);

// The licence page's lines from the bundled LICENSE.md.
class LicenseLines : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Kind {
        Spacer = int(LicenseLineKind::Spacer),
        Title = int(LicenseLineKind::Title),
        Title3 = int(LicenseLineKind::Title3),
        Body = int(LicenseLineKind::Body),
    };
    Q_ENUM(Kind)

    using QObject::QObject;

    static QString bundledPath();
    // [{text, kind}] of the bundled licence; empty when it is missing or unreadable.
    Q_INVOKABLE QVariantList bundledLines() const;
};

} // namespace quorvina
