#pragma once

// Applications from the distribution, run under the desktop harness for the insertion tests:
// three editors (GTK 3, GTK 4, Qt 5), a browser (a page with a text area, an editable block,
// a line and a password field) and two terminals. Each is started with a fresh document and
// read back the way it shows its text to the outside: an editor saves its file (Control+S),
// the page puts its field's text (URI-encoded) into the window title, a terminal runs `cat`
// in raw mode into a file, so what the program inside receives is what the test reads.
//
// They are installed for the tests only (scripts/setup-test-apps).

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atspi/AtspiFocusedTextReader.h"
#include "support/ChildProcess.h"
#include "system/insertion/FrontmostApp.h"
#include "x11/XTestKeys.h"

extern char** environ;

namespace tovik::e2e {

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RealApp {
 public:
  enum class Kind { editor, browser, terminal };

  virtual ~RealApp() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      // A browser ends its helpers first; give it a moment, then insist.
      if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      ::kill(-pid_, SIGKILL);  // what it started and left behind (the office's own program)
    }
  }

  const std::string& name() const { return name_; }
  Kind kind() const { return kind_; }
  pid_t pid() const { return pid_; }
  // The process that owns the application's window: the one started, or one it started.
  pid_t windowPid() const { return windowPid_; }

  // Starts the application and waits until its window is in front and a key typed there
  // reaches the field (then the field is emptied again). `pump` runs the test's own events.
  bool start(const std::function<void()>& pump) {
    pid_ = spawn();
    if (pid_ <= 0) return false;
    if (!waitUntil([&] {
          pump();
          const auto front = FrontmostApp::current();
          if (!front || ::getpgid(front->processID) != pid_) return false;
          windowPid_ = front->processID;
          return true;
        }, std::chrono::seconds(60)))
      return false;
    // Applications take keys a while after their window shows: type until one arrives.
    bool arrived = false;
    for (int attempt = 0; attempt < 30 && !arrived; ++attempt) {
      tap(xkey::x);
      arrived = waitForText("x", pump, std::chrono::seconds(1)) || waitForText("xx", pump, std::chrono::milliseconds(10));
      if (!arrived) {
        const auto now = text();
        arrived = now && !now->empty() && now->find_first_not_of('x') == std::string::npos;
      }
    }
    if (!arrived) return false;
    clear(pump);
    return true;
  }

  // The field's text as the application shows it now (nothing when it cannot be read).
  virtual std::optional<std::string> text() = 0;
  // Empties the field (a terminal only forgets what it received so far).
  virtual void clear(const std::function<void()>& pump) = 0;

  // Waits until the field holds `expected`; the last text seen goes to `last`.
  bool waitForText(const std::string& expected, const std::function<void()>& pump,
                   std::chrono::milliseconds limit = std::chrono::seconds(20), std::string* last = nullptr) {
    std::string seen;
    const bool matched = waitUntil([&] {
      pump();
      const auto now = text();
      if (now) seen = *now;
      return now && *now == expected;
    }, limit);
    if (last) *last = seen;
    return matched;
  }

  // One press and release of a key of the user's keyboard, optionally with Control.
  void tap(std::uint8_t key, bool control = false) {
    if (control) keys_.send(xkey::controlL, true);
    keys_.send(key, true);
    keys_.send(key, false);
    if (control) keys_.send(xkey::controlL, false);
  }
  // A key of the user's keyboard going down or up on its own, for a key held a while.
  void send(std::uint8_t key, bool press) { keys_.send(key, press); }

 protected:
  RealApp(std::string name, Kind kind) : name_(std::move(name)), kind_(kind) {}

  virtual std::vector<std::string> command() = 0;
  virtual std::vector<std::string> environment() { return {}; }

  static std::filesystem::path root() { return environmentPath("TOVIK_DESKTOP_ROOT"); }
  static std::filesystem::path environmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (!value) throw std::runtime_error(std::string(name) + " is not set: run under tests/e2e/with-desktop");
    return value;
  }

  // A fresh file under the harness's folder, for this application's own use.
  std::filesystem::path scratch(const std::string& suffix) {
    static int counter = 0;
    return root() / (name_ + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + suffix);
  }

  // Control+A, BackSpace, and the wait until the field reads empty.
  void selectAllAndDelete(const std::function<void()>& pump) {
    tap(xkey::a, true);
    tap(xkey::backSpace);
    waitForText("", pump, std::chrono::seconds(10));
  }

  XTestKeys keys_;

 private:
  pid_t spawn() {
    std::vector<std::string> args = command();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& extra : environment()) env.push_back(extra);
    const std::string log = (root() / (name_ + ".log")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A process group of its own, so that a window of a process it starts is known as its.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  std::string name_;
  Kind kind_;
  pid_t pid_ = -1;
  pid_t windowPid_ = -1;
};

// An editor with a file of its own, read by saving it.
class EditorApp final : public RealApp {
 public:
  // `program` and its arguments before the file.
  explicit EditorApp(std::vector<std::string> program)
      : RealApp(program.front(), Kind::editor), program_(std::move(program)), file_(scratch(".txt")) {
    std::ofstream(file_).flush();
  }

  std::optional<std::string> text() override {
    // A save at most every so often: the editor needs a moment for each.
    const auto now = std::chrono::steady_clock::now();
    if (now - savedAt_ > std::chrono::milliseconds(250)) {
      tap(xkey::s, true);
      savedAt_ = now;
    }
    std::string content = fileText(file_);
    // Some editors end a saved file with a line break that is not in the document.
    if (!content.empty() && content.back() == '\n') content.pop_back();
    return content;
  }

  void clear(const std::function<void()>& pump) override { selectAllAndDelete(pump); }

 protected:
  std::vector<std::string> command() override {
    auto args = program_;
    args.push_back(file_.string());
    return args;
  }

 private:
  std::vector<std::string> program_;
  std::filesystem::path file_;
  std::chrono::steady_clock::time_point savedAt_;
};

// Firefox ESR on a local page; `focus` names the field that has the focus: "text" (a text
// area), "editable" (a contenteditable block), "line" or "password".
class BrowserApp final : public RealApp {
 public:
  explicit BrowserApp(std::string focus = "text") : RealApp("firefox-esr", Kind::browser), focus_(std::move(focus)) {
    profile_ = scratch(".profile");
    std::filesystem::create_directories(profile_);
    std::ofstream(profile_ / "user.js") << R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("app.update.auto", false);
user_pref("extensions.autoDisableScopes", 15);
)";
    page_ = scratch(".html");
    std::ofstream(page_) << R"(<!doctype html><meta charset="utf-8"><title>tovik:</title>
<textarea id="text" rows="8" cols="60"></textarea>
<div id="editable" contenteditable="true" style="min-height:4em;border:1px solid"></div>
<input id="line"> <input id="password" type="password">
<script>
const field = document.getElementById(location.hash.slice(1) || "text");
const value = () => field.isContentEditable ? field.innerText.replace(/\n$/, "") : field.value;
const report = () => { document.title = "tovik:" + encodeURIComponent(value()); };
field.addEventListener("input", report);
addEventListener("load", () => { field.focus(); report(); });
</script>
)";
  }

  std::optional<std::string> text() override {
    const auto title = windowTitle();
    const std::string prefix = "tovik:";
    if (!title || title->rfind(prefix, 0) != 0) return std::nullopt;
    std::string encoded = title->substr(prefix.size());
    const auto end = encoded.find(' ');  // " — Mozilla Firefox"
    if (end != std::string::npos) encoded.resize(end);
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(encoded)).toStdString();
  }

  void clear(const std::function<void()>& pump) override { selectAllAndDelete(pump); }

 protected:
  std::vector<std::string> command() override {
    return {"firefox-esr", "--no-remote", "--profile", profile_.string(), "file://" + page_.string() + "#" + focus_};
  }
  // The accessibility tree, as with a screen reader or a dictation program on the desktop.
  std::vector<std::string> environment() override { return {"GNOME_ACCESSIBILITY=1", "MOZ_CRASHREPORTER_DISABLE=1"}; }

 private:
  // The title of the window in front (it is the browser's while the test runs).
  static std::optional<std::string> windowTitle() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<std::string> title;
    auto property = [&](Window w, const char* name, Atom type) -> std::optional<std::string> {
      Atom actual = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      std::optional<std::string> value;
      if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 1 << 16, False, type, &actual, &format,
                             &count, &after, &data) == Success &&
          data && actual == type) {
        // Xlib hands 32-bit items out as longs.
        const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        value = std::string(reinterpret_cast<char*>(data), count * itemSize);
      }
      if (data) XFree(data);
      return value;
    };
    const auto active = property(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && active->size() >= sizeof(unsigned long)) {
      const Window window = *reinterpret_cast<const unsigned long*>(active->data());
      title = property(window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    }
    XCloseDisplay(display);
    return title;
  }

  std::string focus_;
  std::filesystem::path profile_;
  std::filesystem::path page_;
};

// A terminal running `cat` in raw mode into a file: what the program in the terminal receives,
// byte for byte (a Return arrives as a carriage return, as a shell would take it).
class TerminalApp final : public RealApp {
 public:
  // `program` and its arguments before the command to run.
  explicit TerminalApp(std::vector<std::string> program)
      : RealApp(program.front(), Kind::terminal), program_(std::move(program)), file_(scratch(".received")) {}

  std::optional<std::string> text() override {
    const std::string all = fileText(file_);
    return all.substr(std::min(seen_, all.size()));
  }
  void clear(const std::function<void()>& pump) override {
    pump();
    seen_ = fileText(file_).size();
  }

 protected:
  std::vector<std::string> command() override {
    auto args = program_;
    args.push_back("/bin/sh");
    args.push_back("-c");
    args.push_back("stty raw -echo; exec cat > '" + file_.string() + "'");
    return args;
  }
  std::vector<std::string> environment() override { return {"LC_ALL=C.UTF-8"}; }

 private:
  std::vector<std::string> program_;
  std::filesystem::path file_;
  std::size_t seen_ = 0;
};

// The focused field of process `pid` as AT-SPI gives it (a screen reader, the correction
// watch); nothing when none is read.
inline std::optional<std::string> accessibleText(pid_t pid) {
  static const atspi::AtspiFocusedTextReader reader{{.maxUnits = 20000, .messagingTimeout = 0.5, .maxWalkNodes = 400}};
  const FocusedText read = reader.readBlocking(pid);
  if (read.kind != FocusedText::Kind::text) return std::nullopt;
  return read.text;
}

// LibreOffice Writer on an empty document through its GTK 3 bridge, read over AT-SPI: the
// paragraph that has the caret, as a screen reader or the correction watch reads it.
class WriterApp final : public RealApp {
 public:
  WriterApp() : RealApp("soffice", Kind::editor), profile_(scratch(".office")) {
    // No tip of the day over the document on the first start.
    std::filesystem::create_directories(profile_ / "user");
    std::ofstream(profile_ / "user" / "registrymodifications.xcu")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";
  }

  // The paragraph without the line breaks that the reading puts round it.
  std::optional<std::string> text() override {
    auto read = accessibleText(windowPid());
    if (!read) return read;
    const auto first = read->find_first_not_of('\n');
    if (first == std::string::npos) return std::string();
    return read->substr(first, read->find_last_not_of('\n') - first + 1);
  }
  void clear(const std::function<void()>& pump) override { selectAllAndDelete(pump); }

 protected:
  std::vector<std::string> command() override {
    return {"soffice", "-env:UserInstallation=file://" + profile_.string(),
            "--writer", "--norestore", "--nologo"};
  }
  std::vector<std::string> environment() override {
    return {"SAL_USE_VCLPLUGIN=gtk3", "GNOME_ACCESSIBILITY=1", "NO_AT_BRIDGE=0", "GSETTINGS_BACKEND=memory"};
  }

 private:
  std::filesystem::path profile_;
};

// FeatherPad adds a line break to the document itself when it saves a file whose last line
// has text; reading back by saving must not change what is read.
inline void keepFeatherPadDocumentsAsTheyAre() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config) return;
  const auto folder = std::filesystem::path(config) / "featherpad";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "fp.conf") << "[text]\nappendEmptyLine=false\n";
}

// xfce4-terminal asks before it pastes text with a line break; a user who answered "paste"
// once has it off. The setting lives in the harness's own home.
inline void allowMultiLinePastesInXfceTerminal() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config) return;
  const auto folder = std::filesystem::path(config) / "xfce4" / "terminal";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "terminalrc") << "[Configuration]\nMiscShowUnsafePasteDialog=FALSE\n";
}

// Every application of the table, made fresh.
struct RealAppMaker {
  std::string name;
  std::function<std::unique_ptr<RealApp>()> make;
};

inline std::vector<RealAppMaker> realApps() {
  return {
      {"mousepad", [] { return std::make_unique<EditorApp>(std::vector<std::string>{"mousepad"}); }},
      {"gnome-text-editor",
       [] { return std::make_unique<EditorApp>(std::vector<std::string>{"gnome-text-editor", "--standalone"}); }},
      {"featherpad", [] {
         keepFeatherPadDocumentsAsTheyAre();
         return std::make_unique<EditorApp>(std::vector<std::string>{"featherpad"});
       }},
      {"firefox-esr", [] { return std::make_unique<BrowserApp>("text"); }},
      {"writer", [] { return std::make_unique<WriterApp>(); }},
      {"xterm", [] { return std::make_unique<TerminalApp>(std::vector<std::string>{"xterm", "-u8", "-e"}); }},
      {"xfce4-terminal", [] {
         allowMultiLinePastesInXfceTerminal();
         return std::make_unique<TerminalApp>(std::vector<std::string>{"xfce4-terminal", "--disable-server", "-x"});
       }},
  };
}

// The application of the table named `name` ('_' stands for '-': test names have no dashes),
// started and taking keys; nothing when it did not start.
inline std::unique_ptr<RealApp> startRealApp(std::string name, const std::function<void()>& pump) {
  std::replace(name.begin(), name.end(), '_', '-');
  for (auto& maker : realApps()) {
    if (maker.name != name) continue;
    auto app = maker.make();
    if (!app->start(pump)) return nullptr;
    return app;
  }
  return nullptr;
}

}  // namespace tovik::e2e
