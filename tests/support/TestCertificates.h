#pragma once

// Certificates made when a test runs, for TLS between the tests' clients and servers.

#include <filesystem>
#include <string>

namespace quorvina::testing {

struct TestCertificates {
    std::string authority; // PEM: a certificate authority made up for this test
    std::string serverChain; // PEM: the server's certificate, signed by it
    std::string serverKey; // PEM: the server certificate's private key

    // A new authority, and a server certificate from it for localhost, 127.0.0.1 and ::1.
    static TestCertificates make();
    // Writes ca.pem, server.pem and server-key.pem into `dir`.
    void writeTo(const std::filesystem::path &dir) const;
};

} // namespace quorvina::testing
