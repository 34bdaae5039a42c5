#pragma once
// The server's TLS context: TLS 1.2 or later, for TLS 1.2 only ECDHE key exchange with AES-GCM or
// ChaCha20-Poly1305, the server's order of preference, no compression and no renegotiation.

#include <filesystem>
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace web::detail {

struct TlsFiles {
  std::filesystem::path certificate;  // the server certificate, optionally followed by its chain
  std::filesystem::path privateKey;
  std::filesystem::path chain;        // extra chain certificates; skipped when empty or missing
  std::string keyPassword;
};

// The TLS 1.2 cipher suites offered, best first.
extern const char* const kTls12Ciphers;

using TlsContext = std::shared_ptr<ssl_ctx_st>;

// Throws web::Error naming the file and the cause: a missing or unreadable file, a file that holds
// no certificate or key, a wrong key password, or a key that does not belong to the certificate.
TlsContext makeServerContext(const TlsFiles& files);

}  // namespace web::detail
