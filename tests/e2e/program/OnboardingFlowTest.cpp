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

// The text of the practice editor, or none while it is not there.
std::optional<std::string> practiceText(pid_t pid) {
  AtspiAccessible* editor = findAccessible(pid, ATSPI_ROLE_TEXT, "Попробуйте");
  if (!editor) return std::nullopt;
  std::optional<std::string> content;
  if (AtspiText* text = atspi_accessible_get_text_iface(editor)) {
    content = e2e::text(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
  }
  g_object_unref(editor);
  return content;
}

// Presses a choice (a radio button) through its accessible action.
bool choose(pid_t pid, const std::string& name) {
  AtspiAccessible* choice = findAccessible(pid, ATSPI_ROLE_RADIO_BUTTON, name);
  if (!choice) return false;
  AtspiAction* action = atspi_accessible_get_action_iface(choice);
  const bool done = action && atspi_action_do_action(action, 0, nullptr);
  if (action) g_object_unref(action);
  g_object_unref(choice);
  return done;
}

TEST_F(OnboardingFlowTest, AFirstRunFromWelcomeToDoneWithADictationOnThePracticePage) {
  ASSERT_GT(spokenSentence().size(), 16000u) << "espeak-ng gave no speech";
  ASSERT_TRUE(shell("pactl set-default-source " + environmentValue("TOVIK_DESKTOP_FIFO_MIC")));
  ASSERT_TRUE(setAccessibilitySwitch(false));
  ASSERT_EQ(accessibilitySwitch(), "off");
  Host host;
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_PUSH_BUTTON, "Начать", 60s)) << programLog();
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
  // The recommended model is installed: the models page is passed over for the practice.
  ASSERT_TRUE(waitUntil([&] { return practiceText(host.pid()).has_value(); }, 20s)) << treeText(host.pid());
  EXPECT_FALSE(shows(host.pid(), ATSPI_ROLE_LABEL, "Клавиша для диктовки", 1s));
  ASSERT_TRUE(waitUntil(
      [] { return programLog().find("ASR model " + std::string(ModelCatalog::defaultModelID) + " ready") != std::string::npos; },
      120s))
      << programLog();

  // The default key held while the sentence plays into the microphone.
  const std::uint8_t key = xkey::of(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault));
  keys.send(key, true);
  ASSERT_TRUE(waitUntil([] { return programLog().find("Dictation #1") != std::string::npos; }, 20s)) << programLog();
  {
    Speaker speaker(spokenSentence());
    ASSERT_TRUE(waitUntil([&] { return speaker.done(); }, 60s));
    ASSERT_FALSE(speaker.failed());
  }
  keys.send(key, false);
  EXPECT_TRUE(waitUntil([&] { return practiceText(host.pid()) == kCleaned; }, 120s))
      << practiceText(host.pid()).value_or("(none)") << "\n" << programLog();

  // Return is the practice editor's line break: the footer's button is pressed.
  ASSERT_TRUE(press(host.pid(), "Далее"));
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_RADIO_BUTTON, "Нет, спасибо, Ничего не отправлять", 20s)) << treeText(host.pid());
  // A slow program (the sanitizer build, under load) may miss the bus's time-out for the press;
  // pressing a chosen choice again changes nothing.
  ASSERT_TRUE(waitUntil([&] { return choose(host.pid(), "Нет, спасибо, Ничего не отправлять"); }, 10s));
  ASSERT_TRUE(waitUntil([&] { return defaults().value("TovikUsageStatisticsChoiceMade", false) == true; }, 10s));
  tap(keys, xkey::returnKey);  // "Далее"
  ASSERT_TRUE(shows(host.pid(), ATSPI_ROLE_PUSH_BUTTON, "Готово", 20s)) << buttonsOf(host.pid());
  tap(keys, xkey::returnKey);  // "Готово"
  EXPECT_TRUE(waitUntil([&] { return !shows(host.pid(), ATSPI_ROLE_FRAME, "Добро пожаловать в Tovik", 0s); }, 20s))
      << treeText(host.pid());
  const nlohmann::json stored = defaults();
  EXPECT_EQ(stored.value("TovikHasCompletedOnboarding", false), true) << stored.dump();
  const nlohmann::json settings = nlohmann::json::parse(stored.value("TovikSettings", std::string("{}")), nullptr, false);
  EXPECT_EQ(settings.value("shareUsageStatistics", true), false) << stored.dump();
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
