/*
 * Plays scripted HTTP/1.1 answers over TLS on the loopback interface and records the requests it
 * read. One thread takes clients in turn, and each connection carries a single request: handshake,
 * reading, recording, choosing the answer, sending, closing. Answers can also be held back, cut
 * short, stalled or replaced by raw bytes, to show a client broken transfers. The script, the
 * recorded requests and the byte counts are shared with the test's thread under `mutex_`. Waits
 * for a gate or on a stalled client also watch the wake eventfd, so that the destructor can end
 * them.
 */
#include "tests/support/LoopbackHttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <strings.h>
#include <vector>

#include "tests/support/LoopbackTls.h"

namespace tovik::testing {

namespace {

[[noreturn]] void fail(const std::string& what) { loopbackFailure(what); }

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 204: return "No Content";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Clients go by the number, so any other status gets a placeholder phrase.
    default: return "Status";
  }
}

}  // namespace

struct LoopbackHttpsServer::Impl {
  explicit Impl(const std::vector<std::string>& hostNames) : tls(hostNames) {}
  LoopbackTls tls;
  int wake = -1;  // eventfd: written once to stop the server
};

ScriptedResponse ScriptedResponse::text(int status, std::string body) {
  ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

ScriptedResponse ScriptedResponse::redirect(std::string location, int status) {
  ScriptedResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

ScriptedResponse ScriptedResponse::endless(int status, std::optional<std::uint64_t> length,
                                           std::chrono::milliseconds sendFor) {
  ScriptedResponse response;
  response.status = status;
  // Without a length the body is practically unlimited and goes out chunked, so `sendFor` or the
  // client has to end it. With one, that length is announced.
  response.generatedLength = length.value_or(std::numeric_limits<std::uint64_t>::max());
  response.generator = [](std::uint64_t, char* out, std::size_t count) { std::fill_n(out, count, 'e'); };
  response.chunked = !length;
  // This only leaves out the "Connection: close" header; handle() still serves one request per
  // connection.
  response.keepAlive = true;
  response.sendFor = sendFor;
  return response;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // Header names are compared without regard to case, and the first of several equal ones wins.
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

// The counter starts at zero, so the descriptor is not readable until open() writes to it. The
// servers poll it without reading, so an opened gate stays open.
ReplyGate::ReplyGate() : fd_(::eventfd(0, EFD_CLOEXEC)) {
  if (fd_ < 0) fail("eventfd");
}

ReplyGate::~ReplyGate() { ::close(fd_); }

void ReplyGate::open() {
  const std::uint64_t one = 1;
  if (::write(fd_, &one, sizeof one) < 0) std::perror("reply gate");
}

LoopbackHttpsServer::LoopbackHttpsServer() : LoopbackHttpsServer(std::vector<std::string>{}) {}

LoopbackHttpsServer::LoopbackHttpsServer(std::vector<std::string> hostNames)
    : impl_(std::make_unique<Impl>(hostNames)) {
  port_ = impl_->tls.port();
  impl_->wake = ::eventfd(0, EFD_CLOEXEC);
  if (impl_->wake < 0) fail("eventfd");
  thread_ = std::thread([this] { loop(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  const std::uint64_t one = 1;
  if (::write(impl_->wake, &one, sizeof one) < 0) std::perror("loopback server wake");
  // Waits for the client being served, which may still use the eventfd, before that is closed.
  thread_.join();
  ::close(impl_->wake);
}

const std::filesystem::path& LoopbackHttpsServer::caFile() const { return impl_->tls.caFile(); }

std::string LoopbackHttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpsServer::serve(const std::string& path, ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  // Answers for the same path queue up in the order they were added.
  script_[path].push_back(std::move(response));
}

void LoopbackHttpsServer::sendAtHandshake(std::optional<std::string> bytes) {
  std::lock_guard lock(mutex_);
  atHandshake_ = std::move(bytes);
}

void LoopbackHttpsServer::clear() {
  std::lock_guard lock(mutex_);
  // Bytes set by sendAtHandshake() are not cleared here and stay in force.
  script_.clear();
  requests_.clear();
  bodyBytesSent_.clear();
}

std::vector<RecordedRequest> LoopbackHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackHttpsServer::requestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const RecordedRequest& r) {
    // The query is cut off, so "/a?x=1" counts for "/a".
    return r.target.substr(0, r.target.find('?')) == path;
  }));
}

std::uint64_t LoopbackHttpsServer::bodyBytesSent(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = bodyBytesSent_.find(path);
  return found == bodyBytesSent_.end() ? 0 : found->second;
}

bool LoopbackHttpsServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Counts requests of all paths together, starting anew after clear().
  return requestRead_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

std::optional<ScriptedResponse> LoopbackHttpsServer::answerFor(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = script_.find(path);
  if (found == script_.end() || found->second.empty()) return std::nullopt;
  ScriptedResponse response = found->second.front();
  // The last answer is never removed: with A and B scripted, three requests get A, B and B.
  if (found->second.size() > 1) found->second.erase(found->second.begin());
  return response;
}

void LoopbackHttpsServer::loop() {
  impl_->tls.acceptUntil(impl_->wake, [this](int client) {
    // Clients are handled one at a time, so a held or stalled answer keeps the next client
    // waiting.
    handle(client);
    ::close(client);
  });
}

void LoopbackHttpsServer::handle(int client) {
  SSL* ssl = SSL_new(impl_->tls.context());
  SSL_set_fd(ssl, client);
  // A client that refuses the certificate ends here; that is what such a test wants.
  if (SSL_accept(ssl) != 1) {
    // The error queue belongs to this thread, which goes on to serve other clients, so leftovers
    // are dropped.
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  std::optional<std::string> atHandshake;
  {
    std::lock_guard lock(mutex_);
    atHandshake = atHandshake_;
  }
  // In this case no request is read or recorded.
  if (atHandshake) {
    sendAndClose(ssl, *atHandshake);
    SSL_free(ssl);
    return;
  }

  std::string received;
  char buffer[16384];
  std::size_t headerEnd = std::string::npos;
  // The whole text is searched again after each read, because the blank line may be split between
  // two of them.
  while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) {
      SSL_free(ssl);
      return;
    }
    received.append(buffer, static_cast<std::size_t>(n));
  }

  RecordedRequest request;
  std::size_t lineEnd = received.find("\r\n");
  const std::string requestLine = received.substr(0, lineEnd);
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  request.method = requestLine.substr(0, firstSpace);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so six characters from 4 on give
  // "/a?x=1".
  request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  // `headerEnd` is also where the last header line ends, so the loop stops after that line, and
  // does not run at all when there are no headers.
  for (std::size_t at = lineEnd + 2; at < headerEnd;) {
    const std::size_t end = received.find("\r\n", at);
    const std::string line = received.substr(at, end - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
      request.headers.emplace_back(line.substr(0, colon),
                                   valueStart == std::string::npos ? "" : line.substr(valueStart));
    }
    at = end + 2;
  }
  // The reads above may already have taken in part of the body.
  request.body = received.substr(headerEnd + 4);
  if (auto length = request.header("Content-Length")) {
    const std::size_t wanted = std::stoul(*length);
    while (request.body.size() < wanted) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      // A client that stops early leaves a shorter body, and the request is still recorded.
      if (n <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::string path = request.target.substr(0, request.target.find('?'));
  {
    std::lock_guard lock(mutex_);
    // Recorded before the answer is chosen or held, so a test can wait for the request and open
    // the gate afterwards.
    requests_.push_back(request);
  }
  requestRead_.notify_all();

  ScriptedResponse response = answerFor(path).value_or(ScriptedResponse::text(404, "not found"));
  if (response.holdUntil) {
    pollfd fds[2] = {{response.holdUntil->fd(), POLLIN, 0}, {impl_->wake, POLLIN, 0}};
    // Repeats only when poll fails, as on a signal. The wake descriptor ends the wait too, and the
    // answer is then sent as if the gate had opened.
    while (::poll(fds, 2, -1) < 0) {
    }
  }
  if (response.raw) {
    // Raw bytes stand for the entire answer, status line and headers included.
    sendAndClose(ssl, *response.raw);
    SSL_free(ssl);
    return;
  }
  const std::uint64_t length = response.bodyLength();
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  if (response.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(response.announcedLength.value_or(length)) + "\r\n";
  }
  if (!response.keepAlive) head += "Connection: close\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  bool ok = SSL_write(ssl, head.data(), static_cast<int>(head.size())) > 0;

  std::uint64_t limit = length;
  // The head still announces the full length: a body of 1000 bytes with `cutAfter` 600 promises
  // 1000 and stops at 600.
  if (response.cutAfter) limit = std::min(limit, *response.cutAfter);
  if (response.stallAfter) limit = std::min(limit, *response.stallAfter);
  const auto started = std::chrono::steady_clock::now();
  bool outOfTime = false;
  std::vector<char> chunk(1 << 16);
  std::string frame;
  for (std::uint64_t sent = 0; ok && sent < limit;) {
    // Checked before each piece, so a write that blocks can overrun the limit.
    if (response.sendFor && std::chrono::steady_clock::now() - started >= *response.sendFor) {
      outOfTime = true;
      break;
    }
    // Pieces hold at most 65536 bytes: a body of 100000 goes out as 65536 and 34464.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - sent));
    if (response.generator) {
      response.generator(sent, chunk.data(), count);
    } else {
      std::copy_n(response.body.data() + sent, count, chunk.data());
    }
    if (response.chunked) {
      char size[20];
      // Chunk sizes are hexadecimal, so 65536 is written as "10000". Sixteen digits, the line end
      // and the terminator take 19 bytes, which fits.
      std::snprintf(size, sizeof size, "%zx\r\n", count);
      frame.assign(size).append(chunk.data(), count).append("\r\n");
      ok = SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) > 0;
    } else {
      ok = SSL_write(ssl, chunk.data(), static_cast<int>(count)) > 0;
    }
    if (ok) {
      std::lock_guard lock(mutex_);
      bodyBytesSent_[path] += count;
    }
    sent += count;
  }
  const bool cut = response.cutAfter || outOfTime;
  // The empty chunk marks a complete body, so a cut or stalled answer must go without it.
  if (ok && response.chunked && !cut && !response.stallAfter) ok = SSL_write(ssl, "0\r\n\r\n", 5) > 0;

  if (ok && response.stallAfter && !cut) {
    // Hold the connection open, sending nothing, until the client gives up or we stop.
    pollfd fds[2] = {{client, POLLIN, 0}, {impl_->wake, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
  }
  // The TLS close is sent only after a complete answer; its absence lets the client notice a
  // truncated one.
  if (ok && !cut && !response.stallAfter) SSL_shutdown(ssl);
  if (response.cutAfter && response.cutWithReset) {
    // Lingering for zero seconds makes the close() in loop() send a reset instead of an orderly
    // end.
    const linger reset{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  SSL_free(ssl);
}

std::uint16_t unusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is zero, so the kernel picks a free one and getsockname() reads it back.
  // The socket never listens and is closed before the return, so connecting to that port is
  // refused as long as nobody else takes it.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("probe socket");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace tovik::testing
