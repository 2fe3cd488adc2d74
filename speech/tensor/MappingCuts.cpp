#include "speech/tensor/MappingCuts.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace tovik::speech {

namespace {

// The watched mappings, read by the signal handler without a lock: a slot is in use while its
// begin is not 0. Far more than the mappings a process holds at once (one per loaded model).
struct Slot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
  std::atomic<bool> taken{false};
};
constexpr int kSlots = 256;
Slot slots[kSlots];

struct sigaction previousAction {};
std::uintptr_t pageSize = 4096;

// Hands a SIGBUS that is not a watched mapping's to what handled it before, or ends the process
// with it as the default action would.
void passOn(int signal, siginfo_t* info, void* context) {
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(signal, info, context);
    return;
  }
  if ((previousAction.sa_flags & SA_SIGINFO) == 0 && previousAction.sa_handler != SIG_DFL &&
      previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // A fault happens again when the handler returns, now with the default action; a signal that
  // was sent is raised again (it stays blocked until the handler returns).
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

// Async-signal-safe: atomics and one mmap (a bare system call) only.
void onBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (info != nullptr && info->si_code == BUS_ADRERR) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
      const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
      if (begin == 0 || at < begin || at >= slot.end.load(std::memory_order_acquire)) continue;
      // The rest of the mapping, not only this page: the file ends before it, and every page
      // after a cut one is cut too.
      const std::uintptr_t from = at / pageSize * pageSize;
      const std::uintptr_t to = (slot.end.load(std::memory_order_acquire) + pageSize - 1) / pageSize * pageSize;
      void* zeros = ::mmap(reinterpret_cast<void*>(from), to - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros != MAP_FAILED) {
        slot.cut.store(true, std::memory_order_release);
        errno = savedErrno;
        return;
      }
    }
  }
  errno = savedErrno;
  passOn(signal, info, context);
}

void installHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousAction);
  });
}

}  // namespace

MappingCutWatch::MappingCutWatch(const void* begin, std::size_t bytes) {
  if (begin == nullptr || bytes == 0) return;
  installHandler();
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (!slots[i].taken.compare_exchange_strong(free, true)) continue;
    const auto at = reinterpret_cast<std::uintptr_t>(begin);
    slots[i].cut.store(false);
    slots[i].end.store(at + bytes, std::memory_order_release);
    slots[i].begin.store(at, std::memory_order_release);
    slot_ = i;
    return;
  }
}

MappingCutWatch::~MappingCutWatch() {
  if (slot_ < 0) return;
  // Before the mapping goes: nothing reads it any more.
  slots[slot_].begin.store(0, std::memory_order_release);
  slots[slot_].end.store(0, std::memory_order_release);
  slots[slot_].taken.store(false);
}

bool MappingCutWatch::isCut() const { return slot_ >= 0 && slots[slot_].cut.load(std::memory_order_acquire); }

}  // namespace tovik::speech
