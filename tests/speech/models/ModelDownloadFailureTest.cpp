/*
 * Checks how an error caught during a model download is sorted into the few failures a user is
 * told about, and what dotted code each one gets. The first tests build errors by hand, alone or
 * nested, and pass them to classify as exception pointers. The later ones drive the real HTTP
 * client against loopback servers, so that the errors it actually throws are shown to land in the
 * same groups. A result of no failure means a cancellation.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "core/error/Error.h"
#include "core/error/ErrorCode.h"
#include "platform/net/CurlHttpClient.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/ModelDownloadFailure.h"
#include "tests/support/LoopbackHttp2Server.h"
#include "tests/support/LoopbackHttpsServer.h"

namespace tovik::testing {
namespace {

using Failure = ModelDownloadFailure;

// Wraps the error without throwing it. The template keeps the concrete type, which a classifier
// needs in order to catch it by type.
template <class E>
std::exception_ptr errorOf(E error) {
  return std::make_exception_ptr(std::move(error));
}

// A URL-loading error with an underlying error nested in it.
template <class Cause>
std::exception_ptr urlErrorCausedBy(std::int64_t code, Cause cause) {
  try {
    try {
      throw cause;
    } catch (...) {
      // Must run inside the handler: throw_with_nested attaches the exception being handled at
      // that moment, here the cause.
      std::throw_with_nested(ErrorCode::urlError(code, "nested"));
    }
  } catch (...) {
    // The pointer keeps the exception and its nested cause alive after the handlers end.
    return std::current_exception();
  }
}

std::optional<Failure> classify(const std::exception_ptr& error) { return Failure::classify(error); }

// A cancellation can arrive in three forms: the task's own error, the model manager's error or the
// URL code -999. Each gives no failure, so the user is not shown one.
TEST(ModelDownloadFailureTest, CancellationIsNoFailure) {
  EXPECT_EQ(classify(errorOf(CancellationError())), std::nullopt);
  EXPECT_EQ(classify(errorOf(MLXWhisperModelError::cancelled())), std::nullopt);
  EXPECT_EQ(classify(errorOf(ErrorCode::urlError(-999, "cancelled"))), std::nullopt);
}

TEST(ModelDownloadFailureTest, TheModelManagersErrors) {
  // Model errors without a group of their own are named by their type. A status of 0 stands for a
  // server fault that has no HTTP status to report, as with a missing model or an unreadable
  // answer.
  EXPECT_EQ(classify(errorOf(MLXWhisperModelError::notInstalled("a/b"))), Failure::other("MLXWhisperModelError"));
  EXPECT_EQ(classify(errorOf(MLXWhisperModelError::modelNotFound("a/b"))), Failure::serverError(0));
  EXPECT_EQ(classify(errorOf(MLXWhisperModelError::httpStatus(404, "https://hub/x"))), Failure::serverError(404));
  EXPECT_EQ(classify(errorOf(MLXWhisperModelError::invalidResponse("https://hub/x"))), Failure::serverError(0));
  EXPECT_EQ(classify(errorOf(MLXWhisperModelError::integrityCheckFailed("config.json"))), Failure::checksumMismatch());
  EXPECT_EQ(classify(errorOf(MLXWhisperModelError::notEnoughSpace(5000000))), Failure::diskFull(5000000));
  EXPECT_EQ(classify(errorOf(MLXWhisperModelError::unsafePath("../x"))), Failure::other("MLXWhisperModelError"));

  // A status becomes part of the code, but the byte count of a full disk does not.
  EXPECT_EQ(Failure::serverError(404).code(), "download.serverError.404");
  EXPECT_EQ(Failure::serverError(0).code(), "download.serverError.0");
  EXPECT_EQ(Failure::diskFull(5000000).code(), "download.diskFull");
  EXPECT_EQ(Failure::other("MLXWhisperModelError").code(), "download.other.MLXWhisperModelError");
  EXPECT_EQ(Failure::noNetwork().code(), "download.noNetwork");
  EXPECT_EQ(Failure::serverUnreachable().code(), "download.serverUnreachable");
  EXPECT_EQ(Failure::checksumMismatch().code(), "download.checksumMismatch");
}

TEST(ModelDownloadFailureTest, URLLoadingErrorsByCode) {
  struct Row {
    std::int64_t code;
    Failure expected;
  };
  // Codes outside the three groups become "other" with their number in the name, so they can still
  // be told apart. The -3003 and -3000 rows matter for the next test: without a cause beneath them
  // they are not disk failures.
  const Row rows[] = {
      {-1009, Failure::noNetwork()},         {-1005, Failure::noNetwork()},         {-1020, Failure::noNetwork()},
      {-1018, Failure::noNetwork()},         {-1019, Failure::noNetwork()},         {-1003, Failure::serverUnreachable()},
      {-1004, Failure::serverUnreachable()}, {-1006, Failure::serverUnreachable()}, {-1001, Failure::serverUnreachable()},
      {-1200, Failure::serverUnreachable()}, {-1202, Failure::serverUnreachable()}, {-1201, Failure::serverUnreachable()},
      {-1204, Failure::serverUnreachable()}, {-1203, Failure::serverUnreachable()}, {-1205, Failure::serverUnreachable()},
      {-2000, Failure::serverUnreachable()}, {-1011, Failure::serverError(0)},
      {-1014, Failure::serverError(0)},      {-1015, Failure::serverError(0)},      {-1017, Failure::serverError(0)},
      // A server that answered with a redirect loop or a redirect to http.
      {-1007, Failure::serverError(0)},      {-1022, Failure::serverError(0)},
      {-1100, Failure::other("URLError.-1100")}, {-3003, Failure::other("URLError.-3003")},
      {-3000, Failure::other("URLError.-3000")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(classify(errorOf(ErrorCode::urlError(row.code, "x"))), row.expected) << row.code;
  }
  EXPECT_EQ(Failure::other("URLError.-1100").code(), "download.other.URLError.-1100");
}

TEST(ModelDownloadFailureTest, OutOfSpaceIsFoundAlongTheChainOfUnderlyingErrors) {
  // A full disk and an exhausted quota both count as out of space; a denied permission does not
  // and serves as the counterexample.
  const std::system_error noSpace(ENOSPC, std::generic_category());
  const std::system_error quota(EDQUOT, std::generic_category());
  const std::system_error denied(EACCES, std::generic_category());
  // The outer code alone would give "other", so the verdict has to come from the nested cause. The
  // size is 0 because a system error does not say how many bytes were needed.
  EXPECT_EQ(classify(urlErrorCausedBy(-3003, noSpace)), Failure::diskFull(0));
  EXPECT_EQ(classify(urlErrorCausedBy(-3000, quota)), Failure::diskFull(0));
  // With no space error in the chain, the outermost error names the failure.
  EXPECT_EQ(classify(urlErrorCausedBy(-3003, denied)), Failure::other("URLError.-3003"));
  // Two levels down: a file error whose own underlying error is the POSIX one.
  std::exception_ptr twoLevels;
  // Built from the inside out: the POSIX error, wrapped in a file error, wrapped in a URL error. A
  // search that looked at just the first cause would stop at the file error.
  try {
    try {
      try {
        throw Error::platform("POSIX", ENOSPC, "full");
      } catch (...) {
        std::throw_with_nested(Error::platform("Files", 512, "write failed"));
      }
    } catch (...) {
      std::throw_with_nested(ErrorCode::urlError(-3003, "write failed"));
    }
  } catch (...) {
    twoLevels = std::current_exception();
  }
  EXPECT_EQ(classify(twoLevels), Failure::diskFull(0));

  // A filesystem_error is a system_error, so it is recognised through its error code without any
  // nesting.
  EXPECT_EQ(classify(errorOf(std::filesystem::filesystem_error("write", std::error_code(ENOSPC, std::generic_category())))),
            Failure::diskFull(0));
  EXPECT_EQ(classify(errorOf(Error::platform("POSIX", EDQUOT, "quota"))), Failure::diskFull(0));
  // A null pointer is accepted and means no error, so it is not out of space.
  EXPECT_FALSE(Failure::isOutOfSpace(nullptr));
}

TEST(ModelDownloadFailureTest, AnyOtherErrorIsNamedByItsDomainAndCode) {
  // The standard names this category "generic". The number is taken from the platform's constant,
  // since errno values differ between systems.
  EXPECT_EQ(classify(errorOf(std::system_error(EACCES, std::generic_category()))),
            Failure::other("generic." + std::to_string(EACCES)));
  EXPECT_EQ(classify(errorOf(Error::platform("POSIX", EIO, "io"))), Failure::other("POSIX." + std::to_string(EIO)));
}

// The payload takes part in equality, so the comparisons in this file also check status, name and
// size, not just the group.
TEST(ModelDownloadFailureTest, EqualityComparesTheCaseAndItsPayload) {
  EXPECT_EQ(Failure::serverError(0), Failure::serverError(0));
  EXPECT_NE(Failure::serverError(0), Failure::serverError(500));
  EXPECT_NE(Failure::serverError(0), Failure::noNetwork());
  EXPECT_EQ(Failure::other("a"), Failure::other("a"));
  EXPECT_NE(Failure::other("a"), Failure::other("b"));
}

// Performs one request and classifies what it throws. An empty result means either success or a
// cancellation, so callers compare with a definite failure.
std::optional<Failure> failureOf(HttpClient& through, const std::string& url, HttpClient::BodySink sink) {
  HttpClient::Request request;
  request.url = url;
  try {
    through.perform(request, sink, {});
  } catch (...) {
    return classify(std::current_exception());
  }
  return std::optional<Failure>();
}

// The failures the real network layer produces, sorted the way the user will be told.
TEST(ModelDownloadFailureTest, RealTransferFailuresFromTheLoopbackServer) {
  LoopbackHttpsServer server;
  // This client is given the server's certificate authority; the next one is not, so its
  // connection to the same server fails on trust.
  CurlHttpClient client(CurlHttpClient::Options{server.caFile().string()});
  CurlHttpClient untrusting;
  ScriptedResponse cut = ScriptedResponse::text(200, std::string(100000, 'x'));
  // Announces 100000 bytes but closes after 40000, so the client sees a connection lost in
  // mid-body.
  cut.cutAfter = 40000;
  server.serve("/cut", cut);
  // The target uses plain http, which the client must refuse to follow.
  server.serve("/plain", ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/x"));
  server.serve("/loop", ScriptedResponse::redirect(server.url("/loop")));
  server.serve("/file", ScriptedResponse::text(200, "bytes"));
  const HttpClient::BodySink ignore = [](long, std::string_view) {};
  // Nothing is expected to listen on this port, so the connection itself fails.
  EXPECT_EQ(failureOf(client, "https://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/", ignore),
            Failure::serverUnreachable("127.0.0.1"))
      << "the host that failed is named";
  // An untrusted certificate is reported like a host that cannot be reached, again with the host's
  // name.
  EXPECT_EQ(failureOf(untrusting, server.url("/file"), ignore), Failure::serverUnreachable("127.0.0.1"));
  EXPECT_EQ(failureOf(client, server.url("/cut"), ignore), Failure::noNetwork());
  EXPECT_EQ(failureOf(client, server.url("/plain"), ignore), Failure::serverError(0)) << "the hub answered";
  EXPECT_EQ(failureOf(client, server.url("/loop"), ignore), Failure::serverError(0)) << "the hub answered";
  // The sink throws while the body arrives, as a write to a full disk would. The exception has to
  // pass through the client with its type intact to be recognised.
  EXPECT_EQ(failureOf(client, server.url("/file"),
                      [](long, std::string_view) { throw std::system_error(ENOSPC, std::generic_category()); }),
            Failure::diskFull(0));
}

// Over HTTP/2, as the hub's content servers answer: a redirect loop and a redirect to http are
// the hub's answers too.
TEST(ModelDownloadFailureTest, RedirectsOverHttp2AreTheServersAnswer) {
  LoopbackHttp2Server server;
  CurlHttpClient client(CurlHttpClient::Options{server.caFile().string()});
  server.serve("/loop", ScriptedResponse::redirect(server.url("/loop"), 307));
  server.serve("/plain", ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/x"));
  const HttpClient::BodySink ignore = [](long, std::string_view) {};
  EXPECT_EQ(failureOf(client, server.url("/loop"), ignore), Failure::serverError(0));
  // The count pins the redirect limit, and also shows that the loop was really followed before the
  // client gave up.
  EXPECT_EQ(server.requestCount("/loop"), 17u) << "the request and sixteen redirects";
  EXPECT_EQ(failureOf(client, server.url("/plain"), ignore), Failure::serverError(0));
  // The redirect was refused before any request for its target reached the server.
  EXPECT_EQ(server.requestCount("/x"), 0u);
}

}  // namespace
}  // namespace tovik::testing
