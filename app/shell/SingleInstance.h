#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>

class QSocketNotifier;

namespace tovik::app {

// One running program per user outside QA runs. The owner holds an exclusive lock on a file
// in the user's runtime folder (the kernel lets it go when the process dies, so a dead owner's
// lock is simply taken) and listens on a local socket beside it, taking away whatever an owner
// before it left at the socket's name. A newcomer that finds the lock taken asks the owner to
// reopen and exits; an owner that is relaunching itself answers "wait", and the newcomer then
// waits (bounded) for the lock to come free and runs. A start that cannot be sure it is alone
// (no lock to be had: a link at its name, which is never followed, an unusable folder; an owner
// that never answers) is refused: two copies would watch the key twice and overwrite each
// other's stores.
class SingleInstance final : public QObject {
 public:
  enum class Outcome {
    owner,          // this process runs; the lock is held and requests are answered
    reopenedOther,  // the running one was asked to reopen: this process ends (status 0)
    refused,        // it cannot be sure it is alone: this process ends (refusal() says why)
  };

  struct Options {
    // The lock and socket's folder: $XDG_RUNTIME_DIR when set, else a private folder of ours.
    std::filesystem::path folder = defaultFolder();
    double replySeconds = 5;     // how long a newcomer waits for the owner's answer
    double relaunchSeconds = 20;  // how long it waits for a relaunching owner to go
  };

  static std::filesystem::path defaultFolder();
  static constexpr const char* lockName = "tovik.lock";
  static constexpr const char* socketName = "tovik.socket";

  SingleInstance();
  explicit SingleInstance(Options options);
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Blocking: takes the lock, or hands the start to the running owner.
  Outcome claim();
  // Why the start was refused, as a sentence for the user and the log.
  const std::string& refusal() const { return refusal_; }
  // The owner starts answering newcomers, on the calling thread's event loop. Call it right
  // after claim() gave `owner`.
  void serve();

  // The owner's answers: a reopen request calls `onReopen` on the event loop, unless a relaunch
  // is under way (then the newcomer is told to wait, and nothing is reopened here).
  std::function<void()> onReopen;
  void setRelaunching(bool relaunching) { relaunching_ = relaunching; }

 private:
  bool tryLock();
  Outcome refuse(std::string why);
  // Takes away what an owner before this one left at the socket's name.
  void clearSocketPath(const std::filesystem::path& path) const;
  void answer(int connection);
  // The owner's answer ("ok", "wait"), empty when none came.
  std::string askOwner();

  Options options_;
  int lockFile_ = -1;
  int server_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  bool relaunching_ = false;
  std::string refusal_;
};

}  // namespace tovik::app
