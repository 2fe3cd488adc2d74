// With no accessibility bus to reach (a session without one, or accessibility switched off
// at the bus launcher), a read gives `unavailable` and the process goes on: libatspi would
// abort the process if asked anything without a bus.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/TaskScope.h"
#include "platform/atspi/AtspiFocusedTextReader.h"

namespace tovik {
namespace {

// Points every way libatspi and libdbus find a bus at nothing, and puts the environment
// back afterwards.
class NoBusEnvironment {
 public:
  NoBusEnvironment() : runtime_(std::filesystem::temp_directory_path() / ("tovik-nobus-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(runtime_);
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  ~NoBusEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
  }

 private:
  std::filesystem::path runtime_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

Task<void> readInto(atspi::AtspiFocusedTextReader* reader, std::int32_t pid, std::optional<FocusedText>* out) {
  *out = co_await reader->read(pid);
}

TEST(AtspiWithoutBusTest, ReadsAreUnavailable) {
  NoBusEnvironment environment;
  atspi::AtspiFocusedTextReader reader({.maxUnits = 20000, .messagingTimeout = 0.25, .maxWalkNodes = 400});
  EXPECT_EQ(reader.readBlocking(::getpid()), FocusedText::unavailable());

  ManualExecutor executor;
  TaskScope scope(executor);
  std::optional<FocusedText> read;
  scope.spawn(readInto(&reader, ::getpid(), &read));
  ASSERT_TRUE(executor.runUntil([&] { return read.has_value(); }));
  EXPECT_EQ(*read, FocusedText::unavailable()) << "the hop onto the reader's queue and back";
}

}  // namespace
}  // namespace tovik
