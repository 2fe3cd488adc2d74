/*
 * Writes a short JSON report when the process crashes, then lets the process die of the same
 * signal. arm() does the work that needs allocation or locks: it fills the static armed record,
 * loads the unwinder, and installs onCrash last, when all that the handler reads is in place. On a
 * crash, onCrash lets one thread claim reporter, and writeReport joins the prepared head with the
 * time, signal and frames; reportDone releases other threads that crashed meanwhile. dieOf ends
 * each path.
 */
#include "platform/crash/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/support/OwnFolder.h"
#include "platform/crash/SignalSafeText.h"

namespace tovik {
namespace {

constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int maxFrames = 64;
constexpr std::size_t maxModules = 512;

struct Module {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  // The load bias: an address minus base is the address in the module's own ELF file, which does
  // not depend on where it was loaded.
  std::uintptr_t base = 0;
  char name[64] = {};
};

// Everything the handler reads, filled in at arm time.
struct Armed {
  int folder = -1;
  char product[64] = {};
  char head[4096] = {};  // "{" and the facts known at arm time, as JSON members
  std::size_t headLength = 0;
  Module modules[maxModules];
  std::size_t moduleCount = 0;
};

Armed armed;
std::atomic<bool> isArmed{false};
// 0 means that no thread has crashed yet; Linux thread ids are above 0.
std::atomic<pid_t> reporter{0};
std::atomic<bool> reportDone{false};
alignas(16) char alternateStack[64 * 1024];

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "SIGNAL";
}

// Null for code outside the table, such as a library loaded after arm().
const Module* moduleOf(std::uintptr_t address) {
  for (std::size_t i = 0; i < armed.moduleCount; ++i) {
    if (address >= armed.modules[i].start && address < armed.modules[i].end) return &armed.modules[i];
  }
  return nullptr;
}

// Opens "<product>-<stamp>.ips", or "-2", "-3", … when the name is taken; -1 when none works.
int createReport(const signalsafe::Stamp& stamp) {
  for (unsigned attempt = 1; attempt < 1000; ++attempt) {
    // The longest name fits: 63 bytes of product, 17 of stamp, two dashes, 3 digits and ".ips"
    // make 89.
    signalsafe::Text<160> name;
    name.append(armed.product);
    name.append("-");
    name.append(stamp.file);
    if (attempt > 1) {
      name.append("-");
      name.appendUnsigned(attempt);
    }
    name.append(".ips");
    // O_EXCL makes the creation itself the test for a taken name, so an existing report is not
    // overwritten. Two crashes in one second give names ending in "-104049.ips" and
    // "-104049-2.ips".
    int fd = ::openat(armed.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void writeReport(int signal, const siginfo_t* info) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const signalsafe::Stamp stamp = signalsafe::utcStamp(now.tv_sec);
  int fd = createReport(stamp);
  if (fd < 0) return;

  signalsafe::Writer out(fd);
  out.write(armed.head, armed.headLength);
  out.append(",\"time\":\"");
  out.append(stamp.iso);
  out.append("\",\"signal\":\"");
  out.append(signalName(signal));
  out.append("\",\"code\":");
  out.appendSigned(info ? info->si_code : 0);
  out.append(",\"faultAddress\":");
  // Sent by a process (kill, raise, abort): there is no faulting address.
  if (info && info->si_code > 0 && signal != SIGABRT) {
    out.append("\"");
    out.appendHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    out.append("\"");
  } else {
    out.append("null");
  }
  out.append(",\"pid\":");
  out.appendSigned(::getpid());
  out.append(",\"parentPid\":");
  out.appendSigned(::getppid());
  out.append(",\"userID\":");
  out.appendUnsigned(::getuid());
  out.append(",\"frames\":[");
  void* frames[maxFrames];
  int count = ::backtrace(frames, maxFrames);
  for (int i = 0; i < count; ++i) {
    auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    const Module* module = moduleOf(address);
    out.append(i ? ",{\"module\":\"" : "{\"module\":\"");
    out.append(module ? module->name : "?");
    out.append("\",\"offset\":\"");
    // With base 0x7f0000000000, address 0x7f0000001234 is written as 0x1234; without a module the
    // address itself is written.
    out.appendHex(module ? address - module->base : address);
    out.append("\"}");
  }
  out.append("]}\n");
  // Writer does not flush on destruction; what is still in its buffer would be lost.
  out.flush();
  ::fsync(fd);
  ::close(fd);
}

// Restores the default action and raises the signal again on this thread, so that the
// process ends as the signal says.
void dieOf(int signal) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signal, &defaultAction, nullptr);
  // The signal is blocked while its handler runs, so the one sent by tgkill stays pending until it
  // is unblocked; by then the default action is in place and ends the process.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::syscall(SYS_tgkill, ::getpid(), threadId(), signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void onCrash(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  pid_t self = threadId();
  pid_t first = 0;
  // On failure the exchange puts the winner's id in first. The handler's mask blocks signals on
  // its own thread only, so other threads can arrive here; a thread that finds its own id skips
  // the wait, which would never end.
  if (reporter.compare_exchange_strong(first, self)) {
    writeReport(signal, info);
    reportDone.store(true);
  } else if (first != self) {
    // Another thread crashed first: its report is the one to keep.
    while (!reportDone.load()) {
      // Polls every 10 ms, as mutexes and condition variables may not be used in a signal handler.
      struct timespec pause {0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  dieOf(signal);
  errno = savedErrno;
}

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string bootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

// Keeps the part after the last slash, cut to 63 bytes: "/usr/lib/libc.so.6" gives "libc.so.6".
// For the product this also keeps slashes out of the report's name.
void copyName(char (&target)[64], std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t length = std::min(name.size(), sizeof target - 1);
  std::memcpy(target, name.data(), length);
  target[length] = '\0';
}

int addModule(dl_phdr_info* info, std::size_t, void*) {
  if (armed.moduleCount == maxModules) return 1;
  Module& module = armed.modules[armed.moduleCount];
  module.base = info->dlpi_addr;
  // Start values that the first loaded segment replaces; an end still 0 means there was none.
  // Segments at 0 with size 0x2000 and at 0x3000 with size 0x500 give a range from base to base +
  // 0x3500.
  module.start = UINTPTR_MAX;
  module.end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    module.start = std::min<std::uintptr_t>(module.start, info->dlpi_addr + segment.p_vaddr);
    module.end = std::max<std::uintptr_t>(module.end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
  }
  // moduleCount has not moved, so the next module reuses this slot.
  if (module.end == 0) return 0;
  std::string_view name = info->dlpi_name ? info->dlpi_name : "";
  if (name.empty()) {
    // The program itself.
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    name = length > 0 ? std::string_view(path, static_cast<std::size_t>(length)) : std::string_view("program");
    // Copied inside this block because name points into path, which ends with it.
    copyName(module.name, name);
  } else {
    copyName(module.name, name);
  }
  ++armed.moduleCount;
  return 0;
}

}  // namespace

bool CrashHandler::arm(const std::filesystem::path& folder, const Facts& facts) {
  if (isArmed.exchange(true)) return false;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // Reports are private; a folder the user linked in (or one not ours) keeps its own mode.
  restrictOwnFolder(folder);
  armed.folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (armed.folder < 0) {
    isArmed = false;
    return false;
  }
  copyName(armed.product, facts.product);
  std::string head = "{\"product\":" + jsonText(facts.product) + ",\"version\":" + jsonText(facts.version) +
                     ",\"build\":" + jsonText(facts.build) + ",\"os\":" + jsonText(facts.osLine) +
                     ",\"bootSessionUUID\":" + jsonText(bootId());
  armed.headLength = std::min(head.size(), sizeof armed.head);
  std::memcpy(armed.head, head.data(), armed.headLength);
  armed.moduleCount = 0;
  ::dl_iterate_phdr(addModule, nullptr);

  // Loads the unwinder now: its first use would allocate.
  void* warm[4];
  ::backtrace(warm, 4);

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = onCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A crash signal inside the handler is blocked, so the kernel ends the process with it.
  sigemptyset(&action.sa_mask);
  for (int signal : handledSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : handledSignals) ::sigaction(signal, &action, nullptr);
  return true;
}

}  // namespace tovik
