#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackHttpsServer.h"

namespace tovik::testing {

// An HTTP/2 server over TLS (it offers "h2" alone) on 127.0.0.1 at a free port, for what the
// network layer does on HTTP/2, where ending one answer ends a stream rather than a
// connection. Connections are served at once, each on its own thread, every stream with the
// scripted answer of its path (404 when none is scripted). Of a ScriptedResponse it honours the
// status, the headers, the body or generated body, `announcedLength`, `holdUntil`, `sendFor`
// (past it the stream is reset) and `resetBeforeHeaders`. It counts per path the requests, the
// body bytes sent and the streams still open: a stream is open until the client resets it, the
// connection ends, or it is answered in full.
class LoopbackHttp2Server {
 public:
  // The certificate also names these hosts (for clients that resolve them to 127.0.0.1).
  explicit LoopbackHttp2Server(std::vector<std::string> hostNames = {});
  ~LoopbackHttp2Server();
  LoopbackHttp2Server(const LoopbackHttp2Server&) = delete;
  LoopbackHttp2Server& operator=(const LoopbackHttp2Server&) = delete;

  std::uint16_t port() const;
  // "https://<host>:<port>" followed by `path`.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
  const std::filesystem::path& caFile() const;

  // Scripts the answer for a path (the request target without its query); it answers every
  // request of that path.
  void serve(const std::string& path, ScriptedResponse response);
  // Every connection gets these bytes right after its TLS handshake ("h2" agreed) instead of
  // HTTP/2, then a TLS close (empty: the close alone); none speaks HTTP/2 again.
  void sendAtHandshake(std::optional<std::string> bytes);

  std::size_t requestCount(const std::string& path) const;
  std::uint64_t bodyBytesSent(const std::string& path) const;
  std::size_t openStreams(const std::string& path) const;
  // Wait in real time, at most `limit`: until `count` requests of the path have been read, and
  // until no stream of the path is open. False when the time ran out.
  bool waitForRequests(const std::string& path, std::size_t count, std::chrono::milliseconds limit) const;
  bool waitForStreamsClosed(const std::string& path, std::chrono::milliseconds limit) const;

  struct Stats {
    std::size_t requests = 0;
    std::uint64_t bodyBytesSent = 0;
    std::size_t openStreams = 0;
  };

 private:
  struct Impl;
  class Connection;
  void loop();
  void record(const std::string& path, const std::function<void(Stats&)>& change);
  ScriptedResponse answerFor(const std::string& path) const;
  Stats statsOf(const std::string& path) const;  // under the lock

  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, ScriptedResponse> script_;
  std::optional<std::string> atHandshake_;
  std::map<std::string, Stats> stats_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace tovik::testing
