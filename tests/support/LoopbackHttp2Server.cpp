/*
 * Answers HTTP/2 requests over TLS on the loopback interface with scripted responses and counts
 * what happens per path. An accepting thread gives each client a thread of its own, which performs
 * the handshake and then alternates between sending the session's output, polling, and feeding
 * received bytes to nghttp2. The nghttp2 callbacks run inside those calls, on the same thread, so
 * a connection's streams need no lock. The script, the handshake bytes and the counters are shared
 * with the test's thread and guarded by `mutex_`. One write to the wake eventfd ends the accept
 * loop and the HTTP/2 exchanges, and the destructor then joins the threads.
 */
#include "tests/support/LoopbackHttp2Server.h"

#include <fcntl.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "tests/support/LoopbackTls.h"

namespace tovik::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Picks "h2" or refuses the handshake: this server speaks nothing else.
int selectH2(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
             unsigned int inLength, void*) {
  // ALPN lists are length-prefixed: the 2 is the length of "h2", and there is no terminating zero.
  static const unsigned char h2[] = {2, 'h', '2'};
  unsigned char* chosen = nullptr;
  // The return value has to decide, because OpenSSL can set `chosen` even when the two lists share
  // no protocol.
  if (SSL_select_next_proto(&chosen, outLength, h2, sizeof h2, in, inLength) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

// HTTP/2 field names must be lowercase. The lambda takes an unsigned char because std::tolower is
// undefined for negative values.
std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

struct LoopbackHttp2Server::Impl {
  explicit Impl(const std::vector<std::string>& hostNames) : tls(hostNames) {}
  LoopbackTls tls;
  int wake = -1;  // eventfd: written once to stop the server and every connection
};

// One client connection: TLS, then an HTTP/2 session on a non-blocking socket.
class LoopbackHttp2Server::Connection {
 public:
  // The connection takes over `fd`, and run() closes it at its end.
  Connection(LoopbackHttp2Server& server, int fd) : server_(server), fd_(fd) {}

  void run() {
    ssl_ = SSL_new(server_.impl_->tls.context());
    SSL_set_fd(ssl_, fd_);
    std::optional<std::string> atHandshake;
    {
      // The bytes are copied before the handshake, so a later sendAtHandshake() affects only
      // connections that have not come this far.
      std::lock_guard lock(server_.mutex_);
      atHandshake = server_.atHandshake_;
    }
    if (SSL_accept(ssl_) == 1) {
      if (atHandshake) {
        sendAndClose(ssl_, *atHandshake);
      } else {
        // Partial writes let SSL_write report progress before the whole buffer is out. The
        // moving-buffer mode is needed because `out` in exchange() grows and may reallocate
        // between a blocked write and its retry, which OpenSSL would otherwise reject.
        SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        // The socket is switched to non-blocking only after the handshake, so that SSL_accept
        // above can simply block.
        serve();
      }
    }
    ERR_clear_error();
    // Whatever was still open ends with the connection.
    for (auto& [id, stream] : streams_) {
      // Streams that closed earlier were erased by onStreamClosed, so none is subtracted twice.
      if (stream->counted) server_.record(stream->path, [](Stats& s) { --s.openStreams; });
    }
    // SSL_set_fd leaves the descriptor with its caller, so it is closed separately, after the SSL
    // object that uses it is gone.
    SSL_free(ssl_);
    ::close(fd_);
  }

 private:
  // A request on its way: onBeginHeaders creates it, onHeader fills in the path, and
  // onFrameReceived picks the answer and then resets, holds or answers it. nghttp2 keeps a pointer
  // to it while the body is being sent, so it must stay at its address until the stream closes.
  struct Stream {
    std::int32_t id = 0;
    std::string path;
    ScriptedResponse answer;
    bool counted = false;  // its request was read and it is not closed
    bool held = false;
    bool answered = false;
    // Set by giveUpLateStreams() alone, so that a late stream is reset once although it stays in
    // the map until nghttp2 closes it.
    bool reset = false;
    // Body bytes handed to nghttp2 so far, which is also the offset of the next ones.
    std::uint64_t sent = 0;
    Clock::time_point started;
  };

  void serve() {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, onHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onFrameReceived);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, onFrameSent);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onStreamClosed);
    nghttp2_session_server_new(&session_, callbacks, this);
    // The session has its own copy of the callbacks, so this object can go at once.
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
    // SETTINGS has to be the first frame a server sends, so it is queued before anything is
    // exchanged.
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
    exchange();
    nghttp2_session_del(session_);
  }

  // Until either side ends the connection or the server stops.
  void exchange() {
    // Bytes that nghttp2 has produced but TLS has not yet taken; they carry over from one turn to
    // the next.
    std::string out;
    for (;;) {
      // Output stops being collected once 64 KiB are waiting, or an endless body to a slow client
      // would pile up in memory.
      while (out.size() < (1u << 16) && nghttp2_session_want_write(session_)) {
        const std::uint8_t* data = nullptr;
        const ssize_t n = nghttp2_session_mem_send(session_, &data);
        if (n < 0) return;
        // Nothing can be sent right now, for instance because the client's flow-control window is
        // used up.
        if (n == 0) break;
        // nghttp2 keeps `data` valid only until its next send call, hence the copy.
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
      }
      while (!out.empty()) {
        const int n = SSL_write(ssl_, out.data(), static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX)));
        if (n > 0) {
          out.erase(0, static_cast<std::size_t>(n));
          continue;
        }
        const int error = SSL_get_error(ssl_, n);
        // The socket is full or TLS needs input first. The rest stays in `out` for the next turn.
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) break;
        return;
      }
      if (out.empty() && !nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) return;

      // POLLOUT is asked for only while bytes wait. An idle socket is nearly always writable, so
      // the poll would otherwise return at once each time and the loop would spin.
      std::vector<pollfd> fds = {{fd_, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
                                 {server_.impl_->wake, POLLIN, 0}};
      for (const auto& [id, stream] : streams_) {
        if (stream->held) fds.push_back({stream->answer.holdUntil->fd(), POLLIN, 0});
      }
      // The 20 ms limit lets giveUpLateStreams() run even when nothing arrives.
      if (::poll(fds.data(), fds.size(), 20) < 0) continue;
      // The eventfd is not read here, so it stays readable and one write reaches each connection.
      if (fds[1].revents) return;
      // Gates are polled again one by one, because the results in `fds` are not tied to streams.
      // answer() only queues frames, so the map does not change during the loop.
      for (auto& [id, stream] : streams_) {
        pollfd gate{stream->held ? stream->answer.holdUntil->fd() : -1, POLLIN, 0};
        if (stream->held && ::poll(&gate, 1, 0) > 0) {
          stream->held = false;
          answer(*stream);
        }
      }
      if (!readAll()) return;
      giveUpLateStreams();
    }
  }

  // Feeds what arrived to the session; false when the connection ended.
  bool readAll() {
    char buffer[16384];
    // Reading goes on until SSL_read would block, since bytes already decrypted inside OpenSSL do
    // not make the socket readable for the next poll.
    for (;;) {
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        // This call runs the receive callbacks, which may add, answer or close streams.
        if (nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(buffer),
                                     static_cast<std::size_t>(n)) < 0) {
          return false;
        }
        continue;
      }
      const int error = SSL_get_error(ssl_, n);
      return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }
  }

  // A stream answered for longer than its answer's `sendFor` is reset.
  void giveUpLateStreams() {
    for (auto& [id, stream] : streams_) {
      const auto& sendFor = stream->answer.sendFor;
      // Time runs from the answer, not from the request: with a `sendFor` of 100 ms, a stream held
      // for a second is reset about 100 ms after its gate opens.
      if (stream->answered && !stream->reset && sendFor && Clock::now() - stream->started >= *sendFor) {
        stream->reset = true;
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
      }
    }
  }

  void answer(Stream& stream) {
    stream.answered = true;
    stream.started = Clock::now();
    const ScriptedResponse& a = stream.answer;
    // Pseudo-header fields must precede the regular ones, so ":status" comes first.
    std::vector<std::pair<std::string, std::string>> fields = {{":status", std::to_string(a.status)}};
    // An announced length takes precedence over the real one, so the two can differ on purpose.
    if (!a.chunked) fields.emplace_back("content-length", std::to_string(a.announcedLength.value_or(a.bodyLength())));
    for (const auto& [name, value] : a.headers) fields.emplace_back(lowercase(name), value);
    std::vector<nghttp2_nv> nva;
    // The entries point into `fields`, so they are built only once that vector is complete:
    // growing it would move the strings. Without no-copy flags nghttp2 copies names and values,
    // and both vectors may end with this function.
    for (auto& [name, value] : fields) {
      nva.push_back({reinterpret_cast<std::uint8_t*>(name.data()), reinterpret_cast<std::uint8_t*>(value.data()),
                     name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider body{};
    body.source.ptr = &stream;
    body.read_callback = readBody;
    // Without a body provider the HEADERS frame itself ends the stream.
    nghttp2_submit_response(session_, stream.id, nva.data(), nva.size(), a.bodyLength() > 0 ? &body : nullptr);
  }

  static ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t* out, std::size_t length,
                          std::uint32_t* flags, nghttp2_data_source* source, void*) {
    auto& stream = *static_cast<Stream*>(source->ptr);
    const ScriptedResponse& a = stream.answer;
    // Each call gives at most what is left. A body of 40000 bytes asked for in pieces of 16384
    // goes out as 16384, 16384 and 7232, and the last carries the EOF flag.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, a.bodyLength() - stream.sent));
    if (a.generator) {
      a.generator(stream.sent, reinterpret_cast<char*>(out), count);
    } else {
      std::copy_n(a.body.data() + stream.sent, count, out);
    }
    stream.sent += count;
    if (stream.sent == a.bodyLength()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
  }

  // Null for an unknown stream, which includes stream 0, the one that connection-level frames such
  // as SETTINGS use.
  Stream* find(std::int32_t id) {
    const auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : found->second.get();
  }

  static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& self = *static_cast<Connection*>(user);
    // Trailers arrive as HEADERS too, but in another category, and must not replace the stream.
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      auto stream = std::make_unique<Stream>();
      stream->id = frame->hd.stream_id;
      self.streams_[stream->id] = std::move(stream);
    }
    return 0;
  }

  static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t nameLength,
                      const std::uint8_t* value, std::size_t valueLength, std::uint8_t, void* user) {
    Stream* stream = static_cast<Connection*>(user)->find(frame->hd.stream_id);
    const std::string_view key(reinterpret_cast<const char*>(name), nameLength);
    if (stream && key == ":path") {
      const std::string target(reinterpret_cast<const char*>(value), valueLength);
      // Without a '?' find() returns npos and the whole target is kept; "/a?x=1" becomes "/a".
      stream->path = target.substr(0, target.find('?'));
    }
    return 0;
  }

  static int onFrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& self = *static_cast<Connection*>(user);
    Stream* stream = self.find(frame->hd.stream_id);
    // Only the complete header block of a request goes on. The answer therefore does not wait for
    // a request body.
    if (!stream || frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST ||
        !(frame->hd.flags & NGHTTP2_FLAG_END_HEADERS)) {
      return 0;
    }
    // The answer is a copy, so scripting the path anew leaves this stream as it is.
    stream->answer = self.server_.answerFor(stream->path);
    stream->counted = true;
    // Counted before any answer, so waitForRequests() also sees requests that are held or reset.
    self.server_.record(stream->path, [](Stats& s) {
      ++s.requests;
      ++s.openStreams;
    });
    if (stream->answer.resetBeforeHeaders) {
      nghttp2_submit_rst_stream(self.session_, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_INTERNAL_ERROR);
    } else if (stream->answer.holdUntil) {
      stream->held = true;
    } else {
      self.answer(*stream);
    }
    return 0;
  }

  static int onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    Stream* stream = static_cast<Connection*>(user)->find(frame->hd.stream_id);
    if (stream && frame->hd.type == NGHTTP2_DATA) {
      const std::uint64_t length = frame->hd.length;
      // Counts what nghttp2 has handed to exchange() for sending, which does not prove that the
      // client received it.
      static_cast<Connection*>(user)->server_.record(stream->path, [length](Stats& s) { s.bodyBytesSent += length; });
    }
    return 0;
  }

  static int onStreamClosed(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
    auto& self = *static_cast<Connection*>(user);
    Stream* stream = self.find(id);
    if (!stream) return 0;
    if (stream->counted) self.server_.record(stream->path, [](Stats& s) { --s.openStreams; });
    // The path is needed for the count above, so the stream is erased last.
    self.streams_.erase(id);
    return 0;
  }

  LoopbackHttp2Server& server_;
  int fd_;
  SSL* ssl_ = nullptr;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<Stream>> streams_;
};

LoopbackHttp2Server::LoopbackHttp2Server(std::vector<std::string> hostNames)
    : impl_(std::make_unique<Impl>(hostNames)) {
  SSL_CTX_set_alpn_select_cb(impl_->tls.context(), selectH2, nullptr);
  impl_->wake = ::eventfd(0, EFD_CLOEXEC);
  if (impl_->wake < 0) loopbackFailure("eventfd");
  // The thread starts last, because loop() uses the ALPN setting and the eventfd made above.
  thread_ = std::thread([this] { loop(); });
}

LoopbackHttp2Server::~LoopbackHttp2Server() {
  const std::uint64_t one = 1;
  if (::write(impl_->wake, &one, sizeof one) < 0) std::perror("loopback server wake");
  // The accepting thread is the only one that adds to `connections_`, so it must have ended before
  // the vector is walked.
  thread_.join();
  for (std::thread& connection : connections_) connection.join();
  ::close(impl_->wake);
}

std::uint16_t LoopbackHttp2Server::port() const { return impl_->tls.port(); }

std::string LoopbackHttp2Server::url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port()) + path;
}

const std::filesystem::path& LoopbackHttp2Server::caFile() const { return impl_->tls.caFile(); }

void LoopbackHttp2Server::serve(const std::string& path, ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  // A second script for the same path replaces the first.
  script_[path] = std::move(response);
}

void LoopbackHttp2Server::sendAtHandshake(std::optional<std::string> bytes) {
  std::lock_guard lock(mutex_);
  atHandshake_ = std::move(bytes);
}

ScriptedResponse LoopbackHttp2Server::answerFor(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = script_.find(path);
  return found == script_.end() ? ScriptedResponse::text(404, "not found") : found->second;
}

void LoopbackHttp2Server::record(const std::string& path, const std::function<void(Stats&)>& change) {
  {
    std::lock_guard lock(mutex_);
    change(stats_[path]);
  }
  // Waiters are notified after the lock is released, so they can take it at once.
  changed_.notify_all();
}

// The caller must hold `mutex_`. Locking here would deadlock, as the mutex is not recursive and
// the wait predicates call this with it held.
LoopbackHttp2Server::Stats LoopbackHttp2Server::statsOf(const std::string& path) const {
  const auto found = stats_.find(path);
  return found == stats_.end() ? Stats{} : found->second;
}

std::size_t LoopbackHttp2Server::requestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return statsOf(path).requests;
}

std::uint64_t LoopbackHttp2Server::bodyBytesSent(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return statsOf(path).bodyBytesSent;
}

std::size_t LoopbackHttp2Server::openStreams(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return statsOf(path).openStreams;
}

bool LoopbackHttp2Server::waitForRequests(const std::string& path, std::size_t count,
                                          std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return statsOf(path).requests >= count; });
}

bool LoopbackHttp2Server::waitForStreamsClosed(const std::string& path, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // A path that was never requested has no open streams and returns true at once, so a test should
  // first wait for the request.
  return changed_.wait_for(lock, limit, [&] { return statsOf(path).openStreams == 0; });
}

void LoopbackHttp2Server::loop() {
  impl_->tls.acceptUntil(impl_->wake, [this](int client) {
    // Finished threads stay in the vector until the destructor joins them.
    connections_.emplace_back([this, client] { Connection(*this, client).run(); });
  });
}

}  // namespace tovik::testing
