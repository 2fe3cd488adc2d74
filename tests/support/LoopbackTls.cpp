/*
 * Builds what a loopback TLS server needs and runs its accept loop. The constructor makes a fresh
 * P-256 key, signs a certificate with it, writes the certificate as PEM into a new temporary
 * folder, loads key and certificate into a server context, and binds a listening socket. After
 * that, acceptUntil() passes clients one after another to a callback on the calling thread.
 * Checked set-up steps report failure through loopbackFailure(), which throws.
 */
#include "tests/support/LoopbackTls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace tovik::testing {

namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};

// The certificate is both issuer and subject in the context because it signs itself. X509_add_ext
// stores a copy, so the extension made here is still ours to free.
void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!extension) loopbackFailure("certificate extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

std::unique_ptr<X509, X509Deleter> makeCertificate(EVP_PKEY* key, const std::vector<std::string>& hostNames) {
  std::unique_ptr<X509, X509Deleter> cert(X509_new());
  if (!cert) loopbackFailure("X509_new");
  // X.509 counts versions from zero: 2 means v3, the version that carries extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour before now to a day (86400 s) after, so a client clock slightly behind
  // still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  std::string names = "IP:127.0.0.1";
  for (const std::string& host : hostNames) names += ",DNS:" + host;
  addExtension(cert.get(), NID_subject_alt_name, names.c_str());
  // The signature covers every field and extension above, so signing has to come last.
  if (X509_sign(cert.get(), key, EVP_sha256()) == 0) loopbackFailure("X509_sign");
  return cert;
}

}  // namespace

void sendAndClose(SSL* ssl, const std::string& bytes) {
  // Empty `bytes` skip the write, and the client gets the close alone.
  if (!bytes.empty() && SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) <= 0) return;
  SSL_shutdown(ssl);
  // Bounded by the connection's receive time-out.
  char buffer[16384];
  while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
  }
  // The read that ended the loop may leave entries in this thread's OpenSSL error queue, which
  // would mislead the next SSL_get_error here.
  ERR_clear_error();
}

void loopbackFailure(const std::string& what) { throw std::runtime_error("loopback server: " + what); }

LoopbackTls::LoopbackTls(const std::vector<std::string>& hostNames) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-https-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) loopbackFailure("mkdtemp");
  folder_ = pattern;
  caFile_ = folder_ / "loopback-ca.pem";

  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_EC_gen("P-256"));
  if (!key) loopbackFailure("key generation");
  auto cert = makeCertificate(key.get(), hostNames);
  FILE* out = std::fopen(caFile_.c_str(), "w");
  if (!out) loopbackFailure("writing the certificate");
  PEM_write_X509(out, cert.get());
  std::fclose(out);

  context_.reset(SSL_CTX_new(TLS_server_method()));
  // The context takes its own references to both, so `cert` and `key` may be released when the
  // constructor ends.
  if (!context_ || SSL_CTX_use_certificate(context_.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_.get(), key.get()) != 1) {
    loopbackFailure("TLS context");
  }

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads the choice back into
  // `address`.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    loopbackFailure("listening socket");
  }
  port_ = ntohs(address.sin_port);
}

LoopbackTls::~LoopbackTls() {
  if (listener_ >= 0) ::close(listener_);
  // Taking an error_code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void LoopbackTls::acceptUntil(int wake, const std::function<void(int client)>& serve) const {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listener, so a stop wins over a client that is already waiting. Any event
    // on `wake` counts, a hang-up included.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Without these limits a silent client could block `serve`, and this loop would not get back
    // to look at `wake`.
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    serve(client);
  }
}

}  // namespace tovik::testing
