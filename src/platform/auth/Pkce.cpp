/*
 * Makes the random tokens and the S256 challenge for the sign-in flow. Both are base64url without
 * padding, 43 characters each for the default 32 bytes.
 */
#include "platform/auth/Pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace quorvina::auth::pkce {

namespace {
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator *rng = QRandomGenerator::system();
    // Each byte is drawn uniformly from 0 to 255 by the system generator.
    for (char &c : raw)
        c = char(rng->bounded(256));
    return QString::fromLatin1(raw.toBase64(kBase64Url));
}

QString challenge(const QString &verifier)
{
    const QByteArray digest
        = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(kBase64Url));
}

} // namespace quorvina::auth::pkce
