#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovik::testing {

// What a loopback TLS server of the tests stands on: a key and a self-signed certificate for
// 127.0.0.1 (and the given host names) that is also its own authority, written to caFile() in a
// temporary folder so that a client can take it as its only trusted root; a server context with
// them; and a listening socket on a free loopback port.
class LoopbackTls {
 public:
  explicit LoopbackTls(const std::vector<std::string>& hostNames);
  ~LoopbackTls();
  LoopbackTls(const LoopbackTls&) = delete;
  LoopbackTls& operator=(const LoopbackTls&) = delete;

  SSL_CTX* context() const { return context_.get(); }
  const std::filesystem::path& caFile() const { return caFile_; }
  int listener() const { return listener_; }
  std::uint16_t port() const { return port_; }
  // Accepts clients until `wake` is readable, each with 5 s send and receive time-outs, and
  // hands each to `serve`, which owns the socket from then on.
  void acceptUntil(int wake, const std::function<void(int client)>& serve) const;

 private:
  struct ContextDeleter {
    void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
  };
  std::filesystem::path folder_;
  std::filesystem::path caFile_;
  std::unique_ptr<SSL_CTX, ContextDeleter> context_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

// Sends `bytes` on an accepted TLS connection, then a TLS close, and reads on until the client
// hangs up (its request unread, a close would send it a reset rather than the end).
void sendAndClose(SSL* ssl, const std::string& bytes);

// Throws the test-support failure of a loopback server.
[[noreturn]] void loopbackFailure(const std::string& what);

}  // namespace tovik::testing
