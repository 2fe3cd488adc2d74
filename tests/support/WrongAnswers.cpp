#include "tests/support/WrongAnswers.h"

#include <fstream>
#include <iterator>

namespace tovik::testing {

namespace {

// Codes the entries carry in `urlCode`: the first two appear in wrongAnswers(), the last in
// cutAnswers().
constexpr std::int64_t badServerResponse = -1011;
constexpr std::int64_t cannotParseResponse = -1017;
constexpr std::int64_t networkConnectionLost = -1005;

// An empty string still sets the field, so raw("") means a close without an answer rather than an
// ordinary empty response.
ScriptedResponse raw(std::string bytes) {
  ScriptedResponse response;
  response.raw = std::move(bytes);
  return response;
}

// Answers queue up per path: a second one scripted on the same path waits behind the first, so
// entries need a path of their own or a reset() in between.
std::string overHttp1(StandIns& at, const std::string& path, ScriptedResponse response) {
  at.http1.serve(path, std::move(response));
  return at.http1.url(path);
}

std::string overHttp2(StandIns& at, const std::string& path, ScriptedResponse response) {
  at.http2.serve(path, std::move(response));
  return at.http2.url(path);
}

// Every connection of a server gets `bytes` right after the handshake.
std::string atHandshake(LoopbackHttpsServer& server, const std::string& path, std::string bytes) {
  server.sendAtHandshake(std::move(bytes));
  return server.url(path);
}
std::string atHandshake(LoopbackHttp2Server& server, const std::string& path, std::string bytes) {
  server.sendAtHandshake(std::move(bytes));
  return server.url(path);
}

// The code for this text depends on the protocol: cannotParseResponse as an HTTP/1.1 answer,
// badServerResponse once HTTP/2 was agreed.
const std::string noHttp = "This is no HTTP at all.\r\n";
// Well formed in itself, with a length of 2 that fits "ok"; it is wrong only because the client
// has agreed on HTTP/2.
const std::string http1Answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
// 99999 is above 65535, the highest port number, which is what makes the address unusable.
const std::string unparsableAddress = "https://127.0.0.1:99999/file";

}  // namespace

// Members are initialised in declaration order, so both servers run and the folder exists before
// the trust file is named and filled.
StandIns::StandIns(const std::vector<std::filesystem::path>& alsoTrusted) : caFile_(folder_ / "stand-ins.pem") {
  std::ofstream out(caFile_, std::ios::binary);
  std::vector<std::filesystem::path> trusted = {http1.caFile(), http2.caFile()};
  trusted.insert(trusted.end(), alsoTrusted.begin(), alsoTrusted.end());
  for (const std::filesystem::path& file : trusted) {
    std::ifstream in(file, std::ios::binary);
    // PEM certificates may follow one another in a single file, so joining the bytes is enough.
    out << std::string(std::istreambuf_iterator<char>(in), {});
  }
}

void StandIns::reset() {
  http1.clear();
  http1.sendAtHandshake(std::nullopt);
  http2.sendAtHandshake(std::nullopt);
}

std::vector<ScriptedAnswer> wrongAnswers() {
  using P = const std::string&;
  // Sends 5 body bytes but announces 1000, leaving the client 995 short.
  ScriptedResponse shortOfItsLength = ScriptedResponse::text(200, "short");
  shortOfItsLength.announcedLength = 1000;
  ScriptedResponse resetBeforeHeaders;
  resetBeforeHeaders.resetBeforeHeaders = true;
  // One header line with 204800 bytes of padding; status line, length and body are in order, so
  // size alone is at issue.
  const std::string hugeHeader = "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(200 * 1024, 'p') + "\r\n" +
                                 "Content-Length: 2\r\n\r\nok";
  // The scripts capture their responses by value because the returned entries outlive this
  // function's locals.
  return {
      {"HTTP/1.1 200, chunked, then a chunk size line «zz»", badServerResponse,
       [](StandIns& at, P path) {
         // A chunk size must be hexadecimal, so the headers parse and the failure comes only with
         // the body.
         return overHttp1(at, path, raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"));
       }},
      {"TLS closes right after the handshake", badServerResponse,
       [](StandIns& at, P path) { return atHandshake(at.http1, path, ""); }},
      {"TLS closes after the request, before any answer", badServerResponse,
       [](StandIns& at, P path) { return overHttp1(at, path, raw("")); }},
      {"text that is no HTTP", cannotParseResponse,
       [](StandIns& at, P path) { return overHttp1(at, path, raw(noHttp)); }},
      {"a 200 with a 200 KiB header line", badServerResponse,
       [hugeHeader](StandIns& at, P path) { return overHttp1(at, path, raw(hugeHeader)); }},
      {"a redirect to an address that cannot be parsed", badServerResponse,
       [](StandIns& at, P path) { return overHttp1(at, path, ScriptedResponse::redirect(unparsableAddress)); }},
      {"HTTP/2 agreed, then text that is no HTTP/2", badServerResponse,
       [](StandIns& at, P path) { return atHandshake(at.http2, path, noHttp); }},
      {"HTTP/2 agreed, then an HTTP/1.1 answer", badServerResponse,
       [](StandIns& at, P path) { return atHandshake(at.http2, path, http1Answer); }},
      {"HTTP/2 agreed, then TLS closes", badServerResponse,
       [](StandIns& at, P path) { return atHandshake(at.http2, path, ""); }},
      {"an HTTP/2 RST_STREAM before the headers", badServerResponse,
       [resetBeforeHeaders](StandIns& at, P path) { return overHttp2(at, path, resetBeforeHeaders); }},
      {"an HTTP/2 content-length larger than the DATA sent", badServerResponse,
       [shortOfItsLength](StandIns& at, P path) { return overHttp2(at, path, shortOfItsLength); }},
      {"an HTTP/2 stream reset part-way through the body", badServerResponse,
       [](StandIns& at, P path) {
         using std::chrono::milliseconds;
         // Announces 1048576 bytes and lowers the sending limit from the default ten seconds to
         // 100 ms.
         return overHttp2(at, path, ScriptedResponse::endless(200, std::uint64_t{1} << 20, milliseconds(100)));
       }},
      {"an HTTP/2 redirect to an address that cannot be parsed", badServerResponse,
       [](StandIns& at, P path) { return overHttp2(at, path, ScriptedResponse::redirect(unparsableAddress)); }},
  };
}

std::vector<ScriptedAnswer> cutAnswers() {
  using P = const std::string&;
  // The connection ends after 40000 of 100000 body bytes. The two variants below are copied from
  // `cut` once `cutAfter` is set, so they break at the same point.
  ScriptedResponse cut = ScriptedResponse::text(200, std::string(100000, 'x'));
  cut.cutAfter = 40000;
  ScriptedResponse chunkedCut = cut;
  // No length is announced here, so the client can notice the loss only by the missing final
  // chunk.
  chunkedCut.chunked = true;
  ScriptedResponse reset = cut;
  reset.cutWithReset = true;
  return {
      {"a body cut part-way", networkConnectionLost, [cut](StandIns& at, P path) { return overHttp1(at, path, cut); }},
      {"a chunked body cut part-way", networkConnectionLost,
       [chunkedCut](StandIns& at, P path) { return overHttp1(at, path, chunkedCut); }},
      {"a connection reset part-way through the body", networkConnectionLost,
       [reset](StandIns& at, P path) { return overHttp1(at, path, reset); }},
  };
}

}  // namespace tovik::testing
