#pragma once

// A real desktop application as the other program of a test (installed for the tests by
// scripts/setup-test-apps): started on an empty document or a page with one field, under
// the harness's private HOME, in its own process group, and ended with the whole group when
// this object goes. Which one is a `DesktopApplication::Kind`; `all()` lists them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TextFieldsApp.h"

extern char** environ;

namespace tovik::e2e {

class DesktopApplication {
 public:
  enum class Kind {
    mousepad,          // GTK 3
    gnomeTextEditor,   // GTK 4
    featherPad,        // Qt 5
    firefoxTextarea,   // a web page's textarea
    firefoxEditable,   // a web page's contenteditable block
    libreOfficeWriter, // a document of paragraphs, through the GTK 3 bridge
    xterm,             // no accessible text at all
    firefoxPassword,   // a web page's password input: never read, never given dictated text
    xfce4Terminal,     // a terminal that pastes the clipboard with Ctrl+Shift+V
  };

  static std::vector<Kind> all() {
    return {Kind::mousepad,        Kind::gnomeTextEditor,   Kind::featherPad, Kind::firefoxTextarea,
            Kind::firefoxEditable, Kind::libreOfficeWriter, Kind::xterm};
  }

  static std::string name(Kind kind) {
    switch (kind) {
      case Kind::mousepad: return "Mousepad";
      case Kind::gnomeTextEditor: return "GnomeTextEditor";
      case Kind::featherPad: return "FeatherPad";
      case Kind::firefoxTextarea: return "FirefoxTextarea";
      case Kind::firefoxEditable: return "FirefoxContentEditable";
      case Kind::libreOfficeWriter: return "LibreOfficeWriter";
      case Kind::xterm: return "Xterm";
      case Kind::firefoxPassword: return "FirefoxPassword";
      case Kind::xfce4Terminal: return "Xfce4Terminal";
    }
    return "?";
  }

  // Whether the application offers its text to accessibility at all.
  static bool offersText(Kind kind) { return kind != Kind::xterm && kind != Kind::firefoxPassword; }

  // `text`: what the field holds at the start (a file the editor opens, the page's field).
  explicit DesktopApplication(Kind kind, const std::string& text = {}) : kind_(kind) {
    const std::filesystem::path root = rootFolder() / ("app-" + std::to_string(++counter()));
    std::filesystem::create_directories(root);
    const std::vector<std::string> args = arguments(kind, root, text);
    std::vector<std::string> env = environment(kind, root);
    std::vector<char*> argv;
    std::vector<std::string> mutableArgs = args;
    for (auto& a : mutableArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int rc = ::posix_spawnp(&pid_, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": run scripts/setup-test-apps");
  }
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;
  ~DesktopApplication() {
    ::kill(-pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid_, SIGKILL);  // helpers left in the group (content processes, the office's own)
  }

  Kind kind() const { return kind_; }
  // Whether process `pid` is this application's, the one started here or one it started (the
  // office's launcher starts the process that owns its windows).
  bool owns(pid_t pid) const { return pid > 0 && ::getpgid(pid) == pid_; }

 private:
  static std::filesystem::path rootFolder() {
    const char* root = std::getenv("TOVIK_DESKTOP_ROOT");
    if (!root) throw std::runtime_error("DesktopApplication needs the desktop harness (tests/e2e/with-desktop)");
    return root;
  }

  static int& counter() {
    static int n = 0;
    return n;
  }

  static std::string page(const std::filesystem::path& root, const std::string& body) {
    const std::filesystem::path file = root / "page.html";
    std::ofstream(file) << "<!doctype html><meta charset=utf-8><title>Field</title><body>" << body << "</body>";
    return "file://" + file.string();
  }

  // The file an editor opens with `text`; none for an empty start.
  static std::vector<std::string> document(const std::filesystem::path& root, const std::string& text) {
    if (text.empty()) return {};
    const std::filesystem::path file = root / "document.txt";
    std::ofstream(file) << text;
    return {file.string()};
  }

  static std::string escapedForHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '<') out += "&lt;";
      else if (c == '&') out += "&amp;";
      else out += c;
    }
    return out;
  }

  static std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  static std::vector<std::string> arguments(Kind kind, const std::filesystem::path& root, const std::string& text) {
    switch (kind) {
      case Kind::mousepad: return with({"mousepad", "--disable-server"}, document(root, text));
      case Kind::gnomeTextEditor: return with({"gnome-text-editor", "--standalone"}, document(root, text));
      case Kind::featherPad: return with({"featherpad", "--standalone"}, document(root, text));
      case Kind::firefoxTextarea:
      case Kind::firefoxEditable:
      case Kind::firefoxPassword: {
        const std::filesystem::path profile = root / "profile";
        std::filesystem::create_directories(profile);
        // No first-run pages, notices or default-browser question to take the focus.
        std::ofstream(profile / "user.js")
            << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
               "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
               "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
               "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
               "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", true);\n"
               "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
               "user_pref(\"browser.startup.upgradeDialog.enabled\", false);\n"
               "user_pref(\"app.update.enabled\", false);\n";
        std::string field;
        if (kind == Kind::firefoxTextarea) {
          field = "<textarea id=f rows=10 cols=60 autofocus>" + escapedForHtml(text) + "</textarea>";
        } else if (kind == Kind::firefoxEditable) {
          field = "<div id=f contenteditable=true style='min-height:8em'>" + escapedForHtml(text) +
                  "</div><script>document.getElementById('f').focus()</script>";
        } else {
          field = "<input id=f type=password autofocus>";
        }
        return {"firefox-esr", "--no-remote", "--profile", profile.string(), page(root, field)};
      }
      case Kind::libreOfficeWriter:
        return with({"soffice", "-env:UserInstallation=file://" + (root / "office").string(), "--writer",
                     "--norestore", "--nologo"},
                    document(root, text));
      case Kind::xterm: return {"xterm"};
      case Kind::xfce4Terminal: return {"xfce4-terminal", "--disable-server"};
    }
    return {};
  }

  static std::vector<std::string> environment(Kind kind, const std::filesystem::path&) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // The toolkits' accessibility switched on without a desktop session that asks for it.
    env.emplace_back("GNOME_ACCESSIBILITY=1");
    env.emplace_back("QT_ACCESSIBILITY=1");
    env.emplace_back("NO_AT_BRIDGE=0");
    if (kind == Kind::libreOfficeWriter) env.emplace_back("SAL_USE_VCLPLUGIN=gtk3");
    env.emplace_back("GSETTINGS_BACKEND=memory");  // no settings daemon: nothing to save
    return env;
  }

  Kind kind_;
  pid_t pid_ = -1;
};

}  // namespace tovik::e2e
