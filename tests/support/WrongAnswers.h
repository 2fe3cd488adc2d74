#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/LoopbackHttp2Server.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TempFolder.h"

namespace tovik::testing {

// Both stand-in servers side by side, the HTTPS one (HTTP/1.1) and the HTTP/2 one, with a
// trust file that names both and any other server's certificate given.
class StandIns {
 public:
  explicit StandIns(const std::vector<std::filesystem::path>& alsoTrusted = {});

  const std::filesystem::path& caFile() const { return caFile_; }
  // Forgets what was scripted on either server.
  void reset();

  LoopbackHttpsServer http1;
  LoopbackHttp2Server http2;

 private:
  TempFolder folder_;
  std::filesystem::path caFile_;
};

// One way a server answers, scripted on a stand-in: what the network layer tells it with.
struct ScriptedAnswer {
  std::string what;
  std::int64_t urlCode;
  // Scripts the answer for `path` (or for every connection) and gives the address to ask.
  std::function<std::string(StandIns&, const std::string& path)> script;
};

// Answers of a server that was reached, its TLS handshake done and often its status line sent,
// that cannot be used: never the user's connection, over HTTP/1.1 and HTTP/2 alike.
std::vector<ScriptedAnswer> wrongAnswers();

// Answers cut or reset part-way by what may be the network: the user's connection.
std::vector<ScriptedAnswer> cutAnswers();

}  // namespace tovik::testing
