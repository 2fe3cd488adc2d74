/*
 * Runs the libcurl client against scripted HTTPS and HTTP/2 servers on the loopback address and
 * checks what the caller gets and what the server saw. A test scripts an answer for a path,
 * performs a request whose sink collects status and bytes, then compares the response or the
 * thrown error with the server's record of requests. Tests that go through rows reuse one server
 * and clear it before each row, since scripts and records would otherwise carry over. Endless
 * answers are judged by bytes sent and time taken as well, because a client that read on would
 * never finish. The last two tests need no server: they check the table from libcurl's codes to
 * URL-loading codes directly.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <stop_token>
#include <system_error>
#include <thread>

#include "core/error/Error.h"
#include "core/error/ErrorCode.h"
#include "core/net/UrlLoadingError.h"
#include "platform/net/CurlErrors.h"
#include "platform/net/CurlHttpClient.h"
#include "tests/support/LoopbackHttp2Server.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/WrongAnswers.h"

namespace tovik::testing {
namespace {

// The status stays 0 if the sink is never called. The body grows by appending, since one answer
// may arrive in several pieces.
struct Received {
  long status = 0;
  std::string body;
};

class CurlHttpClientTest : public ::testing::Test {
 protected:
  // Declared before the client because the client's initializer asks the server for its
  // certificate file, and members are built in the order of declaration. On the way out the client
  // is destroyed first, while the server still runs.
  LoopbackHttpsServer server;
  CurlHttpClient client{CurlHttpClient::Options{server.caFile().string()}};

  HttpClient::Response get(const std::string& url, Received& received, double idleTimeout = 60) {
    HttpClient::Request request;
    request.url = url;
    request.idleTimeoutSeconds = idleTimeout;
    // Errors are not caught here, so a transfer that fails unexpectedly ends the calling test as a
    // failure.
    return client.perform(
        request,
        [&](long status, std::string_view bytes) {
          received.status = status;
          received.body.append(bytes);
        },
        {});
  }

  // The URL-loading code a failed GET throws; 0 when it throws nothing or something else.
  std::int64_t failureCode(HttpClient& through, const std::string& url, double idleTimeout = 60) {
    HttpClient::Request request;
    request.url = url;
    request.idleTimeoutSeconds = idleTimeout;
    try {
      through.perform(request, [](long, std::string_view) {}, {});
    } catch (const Error& error) {
      // The domain is compared as well as the code, since the same number in another domain means
      // something else. An error from elsewhere falls through to 0 and fails the caller's
      // comparison.
      if (error.platformCode() && error.platformCode()->domain == ErrorCode::urlDomain) return error.platformCode()->code;
    }
    return 0;
  }
};

TEST_F(CurlHttpClientTest, AGetSendsTheProgramsHeaderAndReceivesTheBody) {
  server.serve("/file", ScriptedResponse::text(200, "hello, model"));
  Received received;
  const HttpClient::Response response = get(server.url("/file"), received);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(received.body, "hello, model");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  // The fixture's options name only the certificate file, so this value is the client's default.
  EXPECT_EQ(server.requests()[0].header("User-Agent"), "Tovik");
}

TEST_F(CurlHttpClientTest, AnErrorStatusIsAnAnswerNotAFailure) {
  server.serve("/missing", ScriptedResponse::text(404, "no such file"));
  Received received;
  EXPECT_EQ(get(server.url("/missing"), received).status, 404);
  EXPECT_EQ(received.status, 404) << "the sink is told the status with the bytes";
}

TEST_F(CurlHttpClientTest, AnHttpsRedirectIsFollowedAndCookiesAreNeverSentBack) {
  ScriptedResponse hop = ScriptedResponse::redirect(server.url("/elsewhere/file"));
  // Path=/ makes the cookie valid for the redirect's address as well. A client that kept cookies
  // would send it with the second request, which is what gives the missing Cookie header below its
  // meaning.
  hop.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
  server.serve("/file", hop);
  server.serve("/elsewhere/file", ScriptedResponse::text(200, "moved body"));
  Received received;
  const HttpClient::Response response = get(server.url("/file"), received);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.url, server.url("/elsewhere/file"));
  EXPECT_EQ(received.body, "moved body") << "the redirect's own body is not part of the answer";
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/elsewhere/file");
  EXPECT_FALSE(requests[1].header("Cookie").has_value());
  EXPECT_EQ(requests[1].header("User-Agent"), "Tovik");
}

TEST_F(CurlHttpClientTest, OnlyHttpsIsSpokenForTheRequestAndForEveryRedirect) {
  // The rule is checked in three places: a redirect from https to http, a request that starts with
  // http, and another scheme altogether. All of them must give the same code.
  server.serve("/file", ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/plain"));
  EXPECT_EQ(failureCode(client, server.url("/file")), curl::UrlCode::secureConnectionRequired);
  EXPECT_EQ(server.requestCount("/plain"), 0u);
  EXPECT_EQ(failureCode(client, "http://127.0.0.1:" + std::to_string(server.port()) + "/file"),
            curl::UrlCode::secureConnectionRequired);
  EXPECT_EQ(failureCode(client, "ftp://127.0.0.1/file"), curl::UrlCode::secureConnectionRequired);
}

TEST_F(CurlHttpClientTest, TheServersCertificateIsAlwaysVerified) {
  server.serve("/file", ScriptedResponse::text(200, "secret"));
  // Built without the test server's certificate file, so it has no reason to accept that server,
  // although the address and the answer are fine.
  CurlHttpClient withoutOurAuthority;
  EXPECT_EQ(failureCode(withoutOurAuthority, server.url("/file")), curl::UrlCode::serverCertificateUntrusted);
  EXPECT_EQ(server.requestCount("/file"), 0u) << "nothing is sent over an unverified connection";
}

TEST_F(CurlHttpClientTest, RealTransportFailuresBecomeTheirURLLoadingCodes) {
  ScriptedResponse cut = ScriptedResponse::text(200, std::string(200000, 'x'));
  // The connection ends after 70000 of 200000 bytes, so part of the body has already been
  // delivered when the loss shows.
  cut.cutAfter = 70000;
  server.serve("/cut", cut);
  ScriptedResponse stall = ScriptedResponse::text(200, std::string(1000, 'x'));
  // Stalls before the first byte of the body. The connection stays up, so it is the idle limit
  // that has to end the transfer.
  stall.stallAfter = 0;
  server.serve("/stall", stall);

  EXPECT_EQ(failureCode(client, "https://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/file"),
            curl::UrlCode::cannotConnectToHost);
  EXPECT_EQ(failureCode(client, server.url("/cut")), curl::UrlCode::networkConnectionLost);
  // A one-second idle limit, so the stall costs a second of waiting on the network layer.
  EXPECT_EQ(failureCode(client, server.url("/stall"), 1), curl::UrlCode::timedOut);

}

TEST_F(CurlHttpClientTest, AFailedWriteCarriesItsErrnoAsTheUnderlyingError) {
  server.serve("/file", ScriptedResponse::text(200, "bytes"));
  HttpClient::Request request;
  request.url = server.url("/file");
  try {
    // Stands for a full disk: the sink throws from inside the transfer. The client must carry the
    // exception out past libcurl and wrap it in its own error, with the cause kept inside.
    client.perform(request, [](long, std::string_view) { throw std::system_error(ENOSPC, std::generic_category()); }, {});
    FAIL() << "the write failure was not reported";
  } catch (const Error& error) {
    ASSERT_TRUE(error.platformCode().has_value());
    EXPECT_EQ(error.platformCode()->code, curl::UrlCode::cannotWriteToFile);
    // The nested cause is reachable only through the thrown object's real type, so the error has
    // to be caught by reference. Catching it by value would cut that part off and the cast would
    // give null.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    ASSERT_NE(nested, nullptr);
    try {
      nested->rethrow_nested();
    } catch (const std::system_error& cause) {
      EXPECT_EQ(cause.code().value(), ENOSPC);
    }
  }
}

TEST_F(CurlHttpClientTest, OtherErrorsOfTheSinkPassUnchanged) {
  server.serve("/file", ScriptedResponse::text(200, "bytes"));
  HttpClient::Request request;
  request.url = server.url("/file");
  // This is not a std::system_error, so it must not become a write failure: the caller gets its
  // own exception type back.
  EXPECT_THROW(client.perform(request, [](long, std::string_view) { throw std::out_of_range("too long"); }, {}),
               std::out_of_range);
}

TEST_F(CurlHttpClientTest, AStoppedTransferEndsWithCancellation) {
  ScriptedResponse stall = ScriptedResponse::text(200, std::string(100000, 'x'));
  // The answer stops half-way, so the transfer cannot complete by itself before the stop is
  // noticed.
  stall.stallAfter = 50000;
  server.serve("/stall", stall);
  std::stop_source stop;
  HttpClient::Request request;
  request.url = server.url("/stall");
  std::size_t received = 0;
  EXPECT_THROW(client.perform(
                   request,
                   [&](long, std::string_view bytes) {
                     received += bytes.size();
                     // The stop is requested from inside the sink at the first piece. A client
                     // that went on delivering up to the stall would bring 50000 bytes and fail
                     // the upper bound below.
                     stop.request_stop();
                   },
                   stop.get_token()),
               CancellationError);
  EXPECT_GT(received, 0u);
  EXPECT_LT(received, 50000u);

  // A token stopped before the call must end it too. The address is still the stalling one, so a
  // client that ignored the token would be left waiting for the rest.
  std::stop_source already;
  already.request_stop();
  EXPECT_THROW(client.perform(request, [](long, std::string_view) {}, already.get_token()), CancellationError);
}

TEST_F(CurlHttpClientTest, APostSendsItsBodyAndHeaders) {
  server.serve("/upload", ScriptedResponse::text(200, "{}"));
  HttpClient::Request request;
  request.method = "POST";
  request.url = server.url("/upload");
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"count":3})";
  EXPECT_EQ(client.perform(request, [](long, std::string_view) {}, {}).status, 200);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"count":3})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

// A POST goes on only where a redirect repeats it with its body; any other redirect is its
// answer, and the page it names is never asked for (a GET there would pass for delivery).
TEST_F(CurlHttpClientTest, APostFollowsOnlyTheRedirectsThatKeepItsBody) {
  struct Row {
    int status;
    bool followed;
  };
  // 307 and 308 oblige a client to repeat the method and body; after 301, 302 or 303 clients
  // commonly switch to a GET without a body.
  for (const Row& row : {Row{301, false}, Row{302, false}, Row{303, false}, Row{307, true}, Row{308, true}}) {
    SCOPED_TRACE(row.status);
    server.clear();
    // Taken after the clear and used as the base for the count, so a followed row expects exactly
    // two more: the upload and its repetition.
    const std::size_t before = server.requests().size();
    server.serve("/upload", ScriptedResponse::redirect(server.url("/moved"), row.status));
    server.serve("/moved", ScriptedResponse::text(200, "taken"));
    HttpClient::Request request;
    request.method = "POST";
    request.url = server.url("/upload");
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"days":2})";
    Received received;
    const HttpClient::Response response = client.perform(
        request,
        [&](long status, std::string_view bytes) {
          received.status = status;
          received.body.append(bytes);
        },
        {});
    const auto requests = server.requests();
    if (row.followed) {
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.url, server.url("/moved"));
      EXPECT_EQ(received.body, "taken") << "the redirect's own body is not part of the answer";
      ASSERT_EQ(requests.size(), before + 2);
      EXPECT_EQ(requests.back().target, "/moved");
      EXPECT_EQ(requests.back().method, "POST");
      EXPECT_EQ(requests.back().body, R"({"days":2})");
      EXPECT_EQ(requests.back().header("Content-Type"), "application/json");
    } else {
      // The redirect itself is the answer, under the address first asked, so the caller can see
      // that its data was not accepted.
      EXPECT_EQ(response.status, row.status);
      EXPECT_EQ(response.url, server.url("/upload"));
      EXPECT_EQ(server.requestCount("/moved"), 0u);
    }
  }
}

// Redirects followed by hand keep the transport's rules: https only, and no endless chain.
TEST_F(CurlHttpClientTest, APostsRedirectsKeepHttpsAndEndAfterSixteen) {
  HttpClient::Request request;
  request.method = "POST";
  request.body = "{}";
  // Reuses the one request and changes only its address. A result of 0 means that nothing was
  // thrown or that the error was not a URL-loading one.
  const auto codeOf = [&](const std::string& url) -> std::int64_t {
    request.url = url;
    try {
      client.perform(request, [](long, std::string_view) {}, {});
    } catch (const Error& error) {
      if (error.platformCode() && error.platformCode()->domain == ErrorCode::urlDomain) return error.platformCode()->code;
    }
    return 0;
  };
  server.serve("/plain", ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/x", 307));
  EXPECT_EQ(codeOf(server.url("/plain")), curl::UrlCode::secureConnectionRequired);
  EXPECT_EQ(server.requestCount("/x"), 0u);
  server.serve("/loop", ScriptedResponse::redirect(server.url("/loop"), 308));
  EXPECT_EQ(codeOf(server.url("/loop")), curl::UrlCode::httpTooManyRedirects);
  // The first request and sixteen followed redirects make 17. The seventeenth answer is a redirect
  // as well, and there the client gives up instead of asking again.
  EXPECT_EQ(server.requestCount("/loop"), 17u) << "the request and sixteen redirects";
}

// What one request through the client brought: its answer (or the failure's code), the body the
// sink was given, and how long it took in real time.
struct Exchange {
  HttpClient::Response response;
  std::int64_t failure = 0;
  Received received;
  std::chrono::steady_clock::duration took{};
};

Exchange exchange(HttpClient& client, const HttpClient::Request& request) {
  Exchange result;
  const auto started = std::chrono::steady_clock::now();
  try {
    result.response = client.perform(
        request,
        [&](long status, std::string_view bytes) {
          result.received.status = status;
          result.received.body.append(bytes);
        },
        {});
  } catch (const Error& error) {
    // An error without a platform code is recorded as -1, so it cannot pass for success, which is
    // 0. The table of libcurl codes uses -1 too, so that value alone does not tell the two apart.
    result.failure = error.platformCode() ? error.platformCode()->code : -1;
  }
  // Taken after the catch, so failures are timed as well. Exceptions other than Error leave this
  // function; on a thread of its own, as in the HTTP/2 test, that would end the program.
  result.took = std::chrono::steady_clock::now() - started;
  return result;
}

HttpClient::Request requestOf(const std::string& method, const std::string& url) {
  HttpClient::Request request;
  request.method = method;
  request.url = url;
  if (method == "POST") request.body = R"({"days":2})";
  return request;
}

// A redirect is followed as soon as its headers arrive, on a connection the server keeps open:
// its body, which here never ends, is not read on (the server counts what it could send).
TEST_F(CurlHttpClientTest, ARedirectIsFollowedAtItsHeadersWhateverItsBody) {
  struct Row {
    std::string method;
    int status;
    std::string location;  // relative ones are resolved against the request's address
  };
  const std::vector<Row> rows = {
      {"GET", 301, "/cdn/file"},         {"GET", 302, server.url("/cdn/file")}, {"GET", 303, "cdn/file"},
      {"GET", 307, "/cdn/file"},         {"GET", 308, server.url("/cdn/file")}, {"POST", 307, "/cdn/file"},
      {"POST", 308, server.url("/cdn/file")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method + " " + std::to_string(row.status) + " to " + row.location);
    server.clear();
    ScriptedResponse hop = ScriptedResponse::endless(row.status);
    hop.headers.emplace_back("Location", row.location);
    server.serve("/file", hop);
    server.serve("/cdn/file", ScriptedResponse::text(200, "stored body"));
    const Exchange done = exchange(client, requestOf(row.method, server.url("/file")));
    EXPECT_EQ(done.failure, 0);
    EXPECT_EQ(done.response.status, 200);
    EXPECT_EQ(done.response.url, server.url("/cdn/file"));
    EXPECT_EQ(done.received.body, "stored body");
    // The bytes are counted at the server, because the sink would not show a redirect's body that
    // the client read and threw away.
    EXPECT_LT(server.bodyBytesSent("/file"), unreadBodyBound);
    EXPECT_LT(done.took, endlessAnswerDeadline);
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 2u);
    // The check above only records a failure. Without this, a missing second request would be read
    // past the end of the list; the remaining rows still run.
    if (requests.size() < 2) continue;
    EXPECT_EQ(requests[1].method, row.method);
    // For a GET both bodies are empty; for a POST the second must repeat the JSON of the first.
    EXPECT_EQ(requests[1].body, requests[0].body);
  }
}

// An answer that is not a success is read to a small bound at most and then ended, as that
// answer: a body that never ends, one announced at 4 GiB, a redirect a POST does not follow, a
// redirect that names no address.
TEST_F(CurlHttpClientTest, AnErrorAnswersBodyIsReadOnlyToASmallBound) {
  struct Row {
    std::string what;
    std::string method;
    ScriptedResponse answer;
  };
  // Has an address, but a POST must not go there after a 302, so the endless body belongs to the
  // final answer and has to be cut. The last row has no address and ends the same way for a GET.
  ScriptedResponse dropsTheBody = ScriptedResponse::endless(302);
  dropsTheBody.headers.emplace_back("Location", "/elsewhere");
  const std::vector<Row> rows = {
      {"endless 500", "GET", ScriptedResponse::endless(500)},
      {"404 of 4 GiB", "GET", ScriptedResponse::endless(404, std::uint64_t{4} << 30)},
      {"302 to a POST", "POST", dropsTheBody},
      {"302 nowhere", "GET", ScriptedResponse::endless(302)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    server.clear();
    server.serve("/file", row.answer);
    const Exchange done = exchange(client, requestOf(row.method, server.url("/file")));
    EXPECT_EQ(done.failure, 0);
    EXPECT_EQ(done.response.status, row.answer.status);
    EXPECT_EQ(done.received.status, row.answer.status) << "the sink is told the status with the bytes";
    // The body is exactly the limit, not merely below it: the caller gets the start of the error
    // page, and bodyCut says that there was more.
    EXPECT_EQ(done.received.body, std::string(HttpClient::errorBodyLimit, 'e'));
    EXPECT_TRUE(done.response.bodyCut);
    EXPECT_LT(server.bodyBytesSent("/file"), unreadBodyBound);
    EXPECT_LT(done.took, endlessAnswerDeadline);
    EXPECT_EQ(server.requestCount("/elsewhere"), 0u);
  }
}

// A successful answer's body is taken to the request's limit: at the limit the transfer ends as
// that answer, and the response tells a body cut there from one that ended by itself.
TEST_F(CurlHttpClientTest, ASuccessfulBodyIsTakenUpToTheRequestsLimit) {
  struct Row {
    std::string what;
    ScriptedResponse answer;
    std::uint64_t limit;
    std::string body;
    bool cut;
  };
  // With a limit of 12, "hello, model!" has 13 bytes and comes back as its first 12, marked as
  // cut, while "hello, model" has exactly 12 and is not marked. So reaching the limit is not
  // enough for the mark; there must be more to come. A limit of 0 asks for no body, and leaving it
  // out does not count as a cut even when the body is endless.
  const std::vector<Row> rows = {
      {"the status alone", ScriptedResponse::endless(200), 0, "", false},
      {"a thousand bytes of an endless body", ScriptedResponse::endless(200), 1000, std::string(1000, 'e'), true},
      {"a body one byte longer than the limit", ScriptedResponse::text(200, "hello, model!"), 12, "hello, model", true},
      {"a body as long as the limit", ScriptedResponse::text(200, "hello, model"), 12, "hello, model", false},
      {"a POST's status alone", ScriptedResponse::endless(204), 0, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    server.clear();
    server.serve("/file", row.answer);
    // The method follows from the status: the 204 row is the POST, the others are GETs.
    HttpClient::Request request = requestOf(row.answer.status == 204 ? "POST" : "GET", server.url("/file"));
    request.bodyLimit = row.limit;
    const Exchange done = exchange(client, request);
    EXPECT_EQ(done.failure, 0);
    EXPECT_EQ(done.response.status, row.answer.status);
    EXPECT_EQ(done.received.body, row.body);
    EXPECT_EQ(done.response.bodyCut, row.cut);
    EXPECT_LT(server.bodyBytesSent("/file"), unreadBodyBound);
    EXPECT_LT(done.took, endlessAnswerDeadline);
  }
}

// On HTTP/2 a redirect is one stream of a connection that may be kept for later requests: it is
// ended at its headers there too, before the request goes on, whether to another host (a new
// connection, the first one left idle) or to the same one. While the answer the request went on
// to is held back, the redirect's stream, whose body never ends, is already closed.
TEST(CurlHttpClientOnHttp2, ARedirectsStreamEndsAtItsHeaders) {
  struct Row {
    std::string what;
    std::string host;  // of the redirect's address
  };
  for (const Row& row : {Row{"another host", "cdn.test"}, Row{"the same host", "127.0.0.1"}}) {
    SCOPED_TRACE(row.what);
    LoopbackHttp2Server server({"cdn.test"});
    // The last option sends cdn.test at the server's port to the loopback address, so no name
    // lookup is needed. Both hosts are the same server, and its records cover both rows.
    CurlHttpClient client{CurlHttpClient::Options{server.caFile().string(), "Tovik", {{"cdn.test", server.port(), "127.0.0.1"}}}};
    ScriptedResponse hop = ScriptedResponse::endless(302);
    hop.headers.emplace_back("Location", server.url("/cdn/file", row.host));
    server.serve("/file", hop);
    const auto gate = std::make_shared<ReplyGate>();
    ScriptedResponse stored = ScriptedResponse::text(200, "stored body");
    stored.holdUntil = gate;
    server.serve("/cdn/file", stored);

    Exchange done;
    // The request blocks until the gate opens, so it runs on a thread of its own while the test
    // looks at the server in the meantime.
    std::thread fetch([&] { done = exchange(client, requestOf("GET", server.url("/file"))); });
    // These two waits must not leave the test early: destroying a thread that was not joined ends
    // the program, and the gate would stay shut. So they record a failure and go on.
    EXPECT_TRUE(server.waitForRequests("/cdn/file", 1, std::chrono::seconds(10)));
    EXPECT_TRUE(server.waitForStreamsClosed("/file", std::chrono::seconds(5))) << "the redirect's stream is still open";
    gate->open();
    // The gate has to be open before this, or the thread would wait for its answer and the join
    // with it. The result is read only after the join, since the thread writes it without a lock.
    fetch.join();

    EXPECT_EQ(done.failure, 0);
    EXPECT_EQ(done.response.status, 200);
    EXPECT_EQ(done.response.url, server.url("/cdn/file", row.host));
    EXPECT_EQ(done.received.body, "stored body");
    EXPECT_EQ(server.requestCount("/file"), 1u);
    EXPECT_LT(server.bodyBytesSent("/file"), unreadBodyBound);
  }
}

// An answer a server that was reached could not make usable is the server's, whatever libcurl
// calls it, over HTTP/1.1 and HTTP/2 alike: never the user's connection (-1005). An answer cut or
// reset part-way may be the network's, and stays the connection's.
TEST(CurlHttpClientAnswers, AServerThatAnsweredWronglyIsNeverTheUsersConnection) {
  StandIns standIns;
  CurlHttpClient client{CurlHttpClient::Options{standIns.caFile().string()}};
  std::vector<ScriptedAnswer> rows = wrongAnswers();
  for (ScriptedAnswer& row : cutAnswers()) rows.push_back(std::move(row));
  for (const ScriptedAnswer& row : rows) {
    SCOPED_TRACE(row.what);
    standIns.reset();
    const Exchange done = exchange(client, requestOf("GET", row.script(standIns, "/file")));
    EXPECT_EQ(done.failure, row.urlCode);
    // The failure has to come from the answer itself; a client that merely waited for an idle
    // limit would take longer.
    EXPECT_LT(done.took, std::chrono::seconds(5));
  }
}

// A failure names the host of the exchange it ended: after a redirect, the redirect's, which did
// not answer, not the host that did.
TEST(CurlHttpClientAnswers, AFailureNamesTheHostThatFailed) {
  LoopbackHttpsServer hub({"hub.test"});
  // A port where nothing listens. Mapped to cdn.test below, it gives a host whose name resolves
  // but which refuses the connection.
  const std::uint16_t closed = unusedLoopbackPort();
  CurlHttpClient client{CurlHttpClient::Options{
      hub.caFile().string(), "Tovik", {{"hub.test", hub.port(), "127.0.0.1"}, {"cdn.test", closed, "127.0.0.1"}}}};
  const std::string hubAddress = "https://hub.test:" + std::to_string(hub.port());
  struct Row {
    std::string what;
    std::string location;  // where the hub sends the request on; empty: the hub answers
    std::string address;   // asked of the hub; empty: the hub's file
    std::int64_t code;
    std::string host;
  };
  const std::vector<Row> rows = {
      {"nothing listens at the redirect's", "https://cdn.test:" + std::to_string(closed) + "/blob", "", -1004,
       "cdn.test"},
      {"the redirect's host does not exist", "https://nosuch.invalid/blob", "", -1003, "nosuch.invalid"},
      {"nothing listens at the address asked", "", "https://cdn.test:" + std::to_string(closed) + "/file", -1004,
       "cdn.test"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    hub.clear();
    // The row without a redirect sets an empty address here, which has no effect, since its
    // request goes straight to the closed port.
    hub.serve("/file", ScriptedResponse::redirect(row.location));
    HttpClient::Request request = requestOf("GET", row.address.empty() ? hubAddress + "/file" : row.address);
    try {
      client.perform(request, [](long, std::string_view) {}, {});
      ADD_FAILURE() << "no failure";
    } catch (const Error& error) {
      ASSERT_TRUE(error.platformCode().has_value());
      EXPECT_EQ(error.platformCode()->code, row.code);
      EXPECT_EQ(failingHost(error), row.host);
    }
  }
}

TEST(CurlErrorTable, EachLibcurlFailureHasOneURLLoadingCode) {
  struct Row {
    CURLcode code;
    long osErrno;
    std::int64_t expected;
  };
  // For a failed connection the system's errno decides: a refusal means the host was there
  // (-1004), while an unreachable network or host means being offline (-1009). The other rows
  // depend on libcurl's code alone.
  const Row rows[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, -1003},       {CURLE_COULDNT_CONNECT, ECONNREFUSED, -1004},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, -1009},  {CURLE_COULDNT_CONNECT, EHOSTUNREACH, -1009},
      {CURLE_OPERATION_TIMEDOUT, 0, -1001},         {CURLE_SSL_CONNECT_ERROR, 0, -1200},
      {CURLE_PEER_FAILED_VERIFICATION, 0, -1202},   {CURLE_PARTIAL_FILE, 0, -1005},
      {CURLE_RECV_ERROR, 0, -1005},                 {CURLE_UNSUPPORTED_PROTOCOL, 0, -1022},
      {CURLE_WRITE_ERROR, 0, -3003},                {CURLE_TOO_MANY_REDIRECTS, 0, -1007},
      {CURLE_OUT_OF_MEMORY, 0, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(curl::urlCodeFor(row.code, row.osErrno), row.expected) << curl_easy_strerror(row.code);
  }
}

// What the transfer got from its server decides between the server's answer and the connection.
TEST(CurlErrorTable, AFailureAfterTheServerWasReachedIsToldByHowFarItGot) {
  struct Row {
    CURLcode code;
    long osErrno;
    curl::Reached reached;
    std::int64_t expected;
  };
  // The first flag says that the secure connection was made, the second that an answer had begun.
  // With neither, the result matches the table above, as -1022 for an unsupported protocol shows.
  const curl::Reached none{}, secured{true, false}, answered{true, true};
  // The same code can change sides with progress. CURLE_PARTIAL_FILE is the server's fault before
  // an answer (-1011) but the connection's once one has begun (-1005). CURLE_RECV_ERROR goes the
  // other way, from -1005 to -1011, unless errno says the connection was reset, which keeps it at
  // -1005.
  const Row rows[] = {
      {CURLE_UNSUPPORTED_PROTOCOL, 0, none, -1022},     {CURLE_UNSUPPORTED_PROTOCOL, 0, secured, -1017},
      {CURLE_GOT_NOTHING, 0, none, -1005},              {CURLE_GOT_NOTHING, 0, secured, -1011},
      {CURLE_PARTIAL_FILE, 0, secured, -1011},          {CURLE_PARTIAL_FILE, 0, answered, -1005},
      {CURLE_HTTP2_STREAM, 0, secured, -1011},          {CURLE_HTTP2_STREAM, 0, answered, -1011},
      {CURLE_RECV_ERROR, 0, answered, -1011},
      {CURLE_RECV_ERROR, ECONNRESET, answered, -1005},  {CURLE_RECV_ERROR, 0, secured, -1005},
      {CURLE_OUT_OF_MEMORY, 0, answered, -1011},        {CURLE_OUT_OF_MEMORY, 0, secured, -1},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, none, -1004},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(curl::urlCodeFor(row.code, row.osErrno, row.reached), row.expected)
        << curl_easy_strerror(row.code) << " secured " << row.reached.secured << " answered " << row.reached.answered;
  }
}

}  // namespace
}  // namespace tovik::testing
