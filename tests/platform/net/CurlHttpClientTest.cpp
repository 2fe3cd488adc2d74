#include <gtest/gtest.h>

#include <cerrno>
#include <stop_token>
#include <system_error>

#include "core/error/Error.h"
#include "core/error/ErrorCode.h"
#include "platform/net/CurlErrors.h"
#include "platform/net/CurlHttpClient.h"
#include "tests/support/LoopbackHttpsServer.h"

namespace tovik::testing {
namespace {

struct Received {
  long status = 0;
  std::string body;
};

class CurlHttpClientTest : public ::testing::Test {
 protected:
  LoopbackHttpsServer server;
  CurlHttpClient client{CurlHttpClient::Options{server.caFile().string()}};

  HttpClient::Response get(const std::string& url, Received& received, double idleTimeout = 60) {
    HttpClient::Request request;
    request.url = url;
    request.idleTimeoutSeconds = idleTimeout;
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
  server.serve("/file", ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/plain"));
  EXPECT_EQ(failureCode(client, server.url("/file")), curl::UrlCode::secureConnectionRequired);
  EXPECT_EQ(server.requestCount("/plain"), 0u);
  EXPECT_EQ(failureCode(client, "http://127.0.0.1:" + std::to_string(server.port()) + "/file"),
            curl::UrlCode::secureConnectionRequired);
  EXPECT_EQ(failureCode(client, "ftp://127.0.0.1/file"), curl::UrlCode::secureConnectionRequired);
}

TEST_F(CurlHttpClientTest, TheServersCertificateIsAlwaysVerified) {
  server.serve("/file", ScriptedResponse::text(200, "secret"));
  CurlHttpClient withoutOurAuthority;
  EXPECT_EQ(failureCode(withoutOurAuthority, server.url("/file")), curl::UrlCode::serverCertificateUntrusted);
  EXPECT_EQ(server.requestCount("/file"), 0u) << "nothing is sent over an unverified connection";
}

TEST_F(CurlHttpClientTest, RealTransportFailuresBecomeTheirURLLoadingCodes) {
  ScriptedResponse cut = ScriptedResponse::text(200, std::string(200000, 'x'));
  cut.cutAfter = 70000;
  server.serve("/cut", cut);
  ScriptedResponse stall = ScriptedResponse::text(200, std::string(1000, 'x'));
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
    client.perform(request, [](long, std::string_view) { throw std::system_error(ENOSPC, std::generic_category()); }, {});
    FAIL() << "the write failure was not reported";
  } catch (const Error& error) {
    ASSERT_TRUE(error.platformCode().has_value());
    EXPECT_EQ(error.platformCode()->code, curl::UrlCode::cannotWriteToFile);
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
  EXPECT_THROW(client.perform(request, [](long, std::string_view) { throw std::out_of_range("too long"); }, {}),
               std::out_of_range);
}

TEST_F(CurlHttpClientTest, AStoppedTransferEndsWithCancellation) {
  ScriptedResponse stall = ScriptedResponse::text(200, std::string(100000, 'x'));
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
                     stop.request_stop();
                   },
                   stop.get_token()),
               CancellationError);
  EXPECT_GT(received, 0u);
  EXPECT_LT(received, 50000u);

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
  for (const Row& row : {Row{301, false}, Row{302, false}, Row{303, false}, Row{307, true}, Row{308, true}}) {
    SCOPED_TRACE(row.status);
    server.clear();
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
  EXPECT_EQ(server.requestCount("/loop"), 17u) << "the request and sixteen redirects";
}

TEST(CurlErrorTable, EachLibcurlFailureHasOneURLLoadingCode) {
  struct Row {
    CURLcode code;
    long osErrno;
    std::int64_t expected;
  };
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

}  // namespace
}  // namespace tovik::testing
