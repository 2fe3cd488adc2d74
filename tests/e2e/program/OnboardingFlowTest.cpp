// The first-run window of the program itself: a test host that is the program with only its
// model catalogue set, on the harness's fresh HOME where the road's scripted model is installed
// under the recommended id and the first run is not done. The test presses keys through XTest
// and reads the window over AT-SPI (the program's bridge stays on while the desktop's
// accessibility switch is off, so that the test can read it before the program turns it on).
#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/backend/PreparedModels.h"
#include "road/BackendRoad.h"
#include "road/RoadFixture.h"
#include "support/AtspiTree.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;

std::string programLog() { return readAll(TovikPaths::logsDirectory(TovikPaths::stateBase()) / TovikLog::fileName); }

std::string accessibilitySwitch() {
  const std::string reply = [] {
    std::string out;
    FILE* pipe = ::popen(
        "dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
        "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled",
        "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
  }();
  return reply.find("true") != std::string::npos ? "on" : reply.find("false") != std::string::npos ? "off" : reply;
}

bool setAccessibilitySwitch(bool on) {
  return shell(std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                           "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                           "variant:boolean:") +
               (on ? "true" : "false") + " > /dev/null");
}

// The host program on this HOME, in Russian, its accessibility bridge always on.
class Host {
 public:
  explicit Host(std::vector<std::pair<std::string, std::string>> environment = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("TOVIK_HOST_MODEL_FOLDER", scriptedModel().c_str(), 1);
      ::setenv("LANGUAGE", "ru", 1);
      ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      ::execl(TOVIK_PROGRAM_HOST, TOVIK_PROGRAM_HOST, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // SIGTERM; the exit status within 30 s.
  std::optional<int> terminate() {
    ::kill(pid_, SIGTERM);
    int status = -1;
    if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30s)) return std::nullopt;
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

bool shows(pid_t pid, AtspiRole role, const std::string& name, std::chrono::milliseconds limit = 30s) {
  return waitUntil(
      [&] {
        AtspiAccessible* found = findAccessible(pid, role, name);
        if (!found) return false;
        AtspiStateSet* states = atspi_accessible_get_state_set(found);
        const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
        g_object_unref(found);
        return showing;
      },
      limit);
}

// Presses the button through its accessible action, as a screen reader would.
bool press(pid_t pid, const std::string& name) {
  AtspiAccessible* button = findAccessible(pid, ATSPI_ROLE_PUSH_BUTTON, name);
  if (!button) return false;
  AtspiAction* action = atspi_accessible_get_action_iface(button);
  const bool done = action && atspi_action_do_action(action, 0, nullptr);
  if (action) g_object_unref(action);
  g_object_unref(button);
  return done;
}

// Every object of the program, for a failure's message.
std::string treeText(pid_t pid) {
  std::string out;
  for (const Node& node : treeOf(pid)) {
    out += std::to_string(node.role) + " '" + node.name + "'" + (node.showing ? " showing" : "") + "\n";
  }
  return out;
}

std::string buttonsOf(pid_t pid) {
  std::string out;
  for (const Node& node : treeOf(pid)) {
    if (node.role == ATSPI_ROLE_PUSH_BUTTON && node.showing) out += "[" + node.name + "] ";
  }
  return out;
}

class OnboardingFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    paths = TovikPaths::Environment::fromProcess();
    BackendRoad::installAsRecommended(paths, scriptedModel());
    const std::filesystem::path config = TovikPaths::configBase(paths) / "Tovik";
    std::filesystem::create_directories(config);
    std::ofstream(config / "defaults.json")
        << nlohmann::json{{app::PreparedModels::defaultsKey, {ModelCatalog::defaultModelID}}}.dump();
  }

  nlohmann::json defaults() const {
    const std::string text = readAll(TovikPaths::configBase(paths) / "Tovik" / "defaults.json");
    return nlohmann::json::parse(text, nullptr, false);
  }

  TovikPaths::Environment paths = TovikPaths::Environment::fromProcess();
  XTestKeys keys;
};

void tap(XTestKeys& keys, std::uint8_t key) {
  keys.send(key, true);
  keys.send(key, false);
}

TEST_F(OnboardingFlowTest, AFirstRunFromWelcomeThroughTheGrantsAndTheKeyToThePractice) {
  ASSERT_TRUE(setAccessibilitySwitch(false));
  ASSERT_EQ(accessibilitySwitch(), "off");
  Host host;
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_PUSH_BUTTON, "Начать", 60s)) << programLog() << treeText(host.pid());
  ASSERT_TRUE(waitUntil([] { return programLog().find("Window shown: first run") != std::string::npos; }, 10s));
  ASSERT_TRUE(keys.usable());
  tap(keys, xkey::returnKey);
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_PUSH_BUTTON, "Разрешить")) << buttonsOf(host.pid());
  EXPECT_TRUE(shows(host.pid(), ATSPI_ROLE_PUSH_BUTTON, "Позже"));
  tap(keys, xkey::returnKey);
  // The real probes: the request turns the desktop's switch on; all is granted and the key works.
  EXPECT_TRUE(shows(host.pid(), ATSPI_ROLE_LABEL, "Всё готово", 20s)) << programLog();
  EXPECT_EQ(accessibilitySwitch(), "on");
  // The next page comes by itself.
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_LABEL, "Клавиша для диктовки", 20s)) << buttonsOf(host.pid());
  EXPECT_TRUE(shows(host.pid(), ATSPI_ROLE_PUSH_BUTTON, "Правый Ctrl"));
  tap(keys, xkey::returnKey);  // "Далее"
  // The recommended model is installed: the models page is passed over.
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_PUSH_BUTTON, "Назад"));
  EXPECT_FALSE(shows(host.pid(), ATSPI_ROLE_LABEL, "Клавиша для диктовки", 2s));
  EXPECT_EQ(host.terminate(), 0);
}

TEST_F(OnboardingFlowTest, WithoutASoundServerTheMicrophoneIsDeniedAndThePageSaysWhatToCheck) {
  const std::string nowhere = "unix:" + environmentValue("TOVIK_DESKTOP_ROOT") + "/no-such-pulse";
  Host host({{"PULSE_SERVER", nowhere}});
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_PUSH_BUTTON, "Начать", 60s)) << programLog() << treeText(host.pid());
  ASSERT_TRUE(keys.usable());
  tap(keys, xkey::returnKey);
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_LABEL, "Микрофон: Не выдано")) << programLog();
  ASSERT_TRUE(press(host.pid(), "Разрешить"));
  EXPECT_TRUE(shows(host.pid(), ATSPI_ROLE_LABEL,
                    "Звуковой сервер не отвечает. Проверьте звук в настройках системы — дальше я сам."))
      << programLog();
  // Nothing to open: the only buttons left are the footer's.
  EXPECT_EQ(buttonsOf(host.pid()), "[Назад] [Позже] ");
  EXPECT_EQ(host.terminate(), 0);
}

}  // namespace
}  // namespace tovik::e2e
