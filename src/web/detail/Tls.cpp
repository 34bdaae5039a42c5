/*
 * Builds the OpenSSL context of the HTTPS server from PEM files. The protocol limits are set
 * first, then the certificate, its chain and the private key are loaded, and last the key is
 * checked against the certificate. A failure throws, with the context and the open file released
 * by their owners. OpenSSL queues its errors per thread, so the queue is emptied at the start and
 * after reads that end in an expected error, which keeps old entries out of later messages.
 */
#include "web/detail/Tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "web/Error.h"

namespace web::detail {

// This list governs TLS 1.2 only; OpenSSL configures the TLS 1.3 suites separately.
const char* const kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384";

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// OpenSSL's queued errors as one text (and the queue emptied).
std::string openSslErrors() {
  std::string text;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? "unknown error" : text;
}

// A cause built with openSslErrors() is complete before the queue is cleared here, since arguments
// are evaluated before the call.
[[noreturn]] void fail(const std::filesystem::path& file, const std::string& cause) {
  ERR_clear_error();
  throw Error("HTTPS cannot use " + file.string() + ": " + cause);
}

File openOrFail(const std::filesystem::path& file) {
  File f(std::fopen(file.c_str(), "rb"));
  if (!f) fail(file, std::strerror(errno));
  return f;
}

// The password for an encrypted key; `asked` tells afterwards that the key was encrypted.
struct KeyPassword {
  std::string text;
  bool asked = false;
};

// Called by OpenSSL only when the key is encrypted. It returns the number of bytes written, never
// more than size, and 0 when there is no password, which makes the read fail.
int passwordCallback(char* buf, int size, int, void* userdata) {
  auto* password = static_cast<KeyPassword*>(userdata);
  password->asked = true;
  if (password->text.empty() || size <= 0) return 0;
  const int n = static_cast<int>(std::min<std::size_t>(password->text.size(), static_cast<std::size_t>(size)));
  std::memcpy(buf, password->text.data(), static_cast<std::size_t>(n));
  return n;
}

}  // namespace

TlsContext makeServerContext(const TlsFiles& files) {
  ERR_clear_error();
  TlsContext ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx) throw Error("HTTPS cannot start: " + openSslErrors());
  SSL_CTX* c = ctx.get();
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  if (SSL_CTX_set_cipher_list(c, kTls12Ciphers) != 1) throw Error("HTTPS cannot start: " + openSslErrors());
  // Without the server preference the client's order would decide, and the order of kTls12Ciphers
  // would mean nothing.
  SSL_CTX_set_options(c, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // A write may take only part of the data, and a retry may pass the same bytes from another
  // address, as happens when a buffer grows.
  SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);

  {
    File f = openOrFail(files.certificate);
    X509* cert = PEM_read_X509(f.get(), nullptr, nullptr, nullptr);
    if (!cert) fail(files.certificate, "the file holds no PEM certificate");
    const int ok = SSL_CTX_use_certificate(c, cert);
    // The context holds its own reference to the certificate, so this one is released whether or
    // not the call succeeded.
    X509_free(cert);
    if (ok != 1) fail(files.certificate, "the certificate cannot be used (" + openSslErrors() + ")");
    // Certificates after the first one form the chain sent to browsers.
    while (X509* extra = PEM_read_X509(f.get(), nullptr, nullptr, nullptr)) {
      // On success the context takes over the certificate without a new reference; only a refused
      // one is still ours to free.
      if (SSL_CTX_add0_chain_cert(c, extra) != 1) X509_free(extra);
    }
    // The loop ends with a "no start line" error at the end of the file, which would otherwise
    // show up in a later message.
    ERR_clear_error();
  }
  std::error_code ec;
  // With ec, a path that cannot be examined counts as missing instead of throwing.
  if (!files.chain.empty() && std::filesystem::exists(files.chain, ec)) {
    File f = openOrFail(files.chain);
    int count = 0;
    while (X509* extra = PEM_read_X509(f.get(), nullptr, nullptr, nullptr)) {
      ++count;
      if (SSL_CTX_add0_chain_cert(c, extra) != 1) X509_free(extra);
    }
    if (count == 0) fail(files.chain, "the file holds no PEM certificate");
    ERR_clear_error();
  }
  {
    File f = openOrFail(files.privateKey);
    KeyPassword password{files.keyPassword};
    EVP_PKEY* key = PEM_read_PrivateKey(f.get(), nullptr, passwordCallback, &password);
    if (!key) {
      const std::string errors = openSslErrors();
      // A wrong password may also decrypt to bytes that pass the padding check (about one in 256)
      // and then fail as a malformed key: an encrypted key that was not read is the password's.
      const bool passwordRefused = password.asked || errors.find("bad decrypt") != std::string::npos ||
                                   errors.find("password") != std::string::npos;
      if (passwordRefused && password.text.empty()) fail(files.privateKey, "the private key is encrypted and no password is set");
      if (passwordRefused) fail(files.privateKey, "wrong password for the private key");
      fail(files.privateKey, "the file holds no usable PEM private key (" + errors + ")");
    }
    const int ok = SSL_CTX_use_PrivateKey(c, key);
    EVP_PKEY_free(key);
    if (ok != 1) fail(files.privateKey, "the private key cannot be used (" + openSslErrors() + ")");
  }
  if (SSL_CTX_check_private_key(c) != 1) {
    fail(files.privateKey, "the private key does not belong to the certificate " + files.certificate.string());
  }
  return ctx;
}

}  // namespace web::detail
