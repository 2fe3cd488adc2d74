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
#include <utility>
#include <vector>

namespace tovik::testing {

// Holds scripted replies back until the test opens it (any thread); opening is final.
class ReplyGate {
 public:
  ReplyGate();
  ~ReplyGate();
  ReplyGate(const ReplyGate&) = delete;
  ReplyGate& operator=(const ReplyGate&) = delete;
  void open();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// An endless answer's server hangs up after this long: a client that ends before it did not
// read the body on.
inline constexpr std::chrono::seconds endlessAnswerDeadline{10};
// More body bytes than the loopback sockets' buffers take up between the server and a client
// that stops reading: an endless answer ended at once was sent less than this.
inline constexpr std::uint64_t unreadBodyBound = std::uint64_t{16} << 20;

// One scripted answer of the loopback server. The body is either `body` or, for large
// transfers, `generatedLength` bytes produced by `generator` piece by piece (nothing of that
// size is held in memory).
struct ScriptedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t generatedLength = 0;
  std::function<void(std::uint64_t offset, char* out, std::size_t count)> generator;
  // Content-Length to announce when it must differ from the bytes sent.
  std::optional<std::uint64_t> announcedLength;
  // Close the connection abruptly (no TLS close) after this many body bytes.
  std::optional<std::uint64_t> cutAfter;
  // Send this many body bytes, then nothing more until the client hangs up or the server stops.
  std::optional<std::uint64_t> stallAfter;
  // Send nothing at all (not even the status) until this gate opens or the server stops.
  std::shared_ptr<ReplyGate> holdUntil;
  // Frame the body as chunks ("Transfer-Encoding: chunked") rather than announce its length.
  bool chunked = false;
  // Leave out "Connection: close", so that the client may take the connection as reusable.
  bool keepAlive = false;
  // Close the connection abruptly once the body has been sent for this long.
  std::optional<std::chrono::milliseconds> sendFor;
  // The cut of `cutAfter` is a TCP reset rather than an end of the connection.
  bool cutWithReset = false;
  // These bytes are the whole answer (status line, headers and body, however wrong), then a TLS
  // close; the fields above are not used. Empty: the request gets no answer at all.
  std::optional<std::string> raw;
  // HTTP/2 only: the stream is reset (INTERNAL_ERROR) instead of answered.
  bool resetBeforeHeaders = false;

  static ScriptedResponse text(int status, std::string body);
  static ScriptedResponse redirect(std::string location, int status = 302);
  // A body that never ends on a connection kept open: chunked, or announced at `length` bytes
  // and sent in full. The server hangs up after `sendFor`, so a client that reads on fails there.
  static ScriptedResponse endless(int status, std::optional<std::uint64_t> length = std::nullopt,
                                  std::chrono::milliseconds sendFor = endlessAnswerDeadline);
  std::uint64_t bodyLength() const { return generator ? generatedLength : body.size(); }
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(const std::string& name) const;
};

// An HTTPS server on 127.0.0.1 at a free port, for tests of the network layer and its users.
// A key and a self-signed certificate for 127.0.0.1 are made when it starts; clients trust it
// through caFile(). It answers one connection at a time, each with one scripted response
// chosen by the request's path (404 when none is scripted), then closes the connection (an
// answer that is not `keepAlive` says so beforehand), and records every request it read.
class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer();
  // The certificate also names these hosts (for clients that resolve them to 127.0.0.1).
  explicit LoopbackHttpsServer(std::vector<std::string> hostNames);
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "") const;
  const std::filesystem::path& caFile() const;

  // Scripts the answers for a path (the request target without its query). Answers queue up:
  // each request takes the next one, and the last one keeps answering.
  void serve(const std::string& path, ScriptedResponse response);
  // Forgets the script, the requests and the bytes counted.
  void clear();
  // Every connection gets these bytes right after its TLS handshake, before its request is read,
  // then a TLS close (empty: the close alone); none gives the scripted answers again.
  void sendAtHandshake(std::optional<std::string> bytes);

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount(const std::string& path) const;
  // The body bytes written to clients for requests of this path (framing not counted), in all.
  std::uint64_t bodyBytesSent(const std::string& path) const;
  // Waits (real time, at most `limit`) until `count` requests have been read in all.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  void loop();
  void handle(int client);
  std::optional<ScriptedResponse> answerFor(const std::string& path);

  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable requestRead_;
  std::map<std::string, std::vector<ScriptedResponse>> script_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::uint64_t> bodyBytesSent_;
  std::optional<std::string> atHandshake_;
  std::thread thread_;
};

// A loopback port on which nothing listens (bound once, then closed).
std::uint16_t unusedLoopbackPort();

}  // namespace tovik::testing
