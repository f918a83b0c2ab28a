#pragma once

// Proof Key for Code Exchange (RFC 7636): the verifier stays in this process, the provider only
// sees its hash, so a code intercepted on its way to the loopback listener is worthless.

#include <QString>

namespace quorvina::auth::pkce {

// `bytes` from the system's CSPRNG, base64url without padding (32 bytes: 43 characters).
QString randomToken(int bytes = 32);

// The S256 challenge: base64url(SHA-256(verifier)) without padding.
QString challenge(const QString &verifier);

} // namespace quorvina::auth::pkce
