#pragma once

#include <filesystem>
#include <string>

namespace tovik {

// Our own crash reports. Armed once at launch, it catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT (on an alternate signal stack, so a stack overflow of the arming thread is caught
// too) and writes "<product>-<UTC yyyy-MM-dd-HHmmss>.ips" ("-2", "-3", … when taken) into the
// folder, 0600, before the process dies of the same signal with its default action.
//
// The handler is async-signal-safe: everything it needs is prepared at arm time (the open
// folder, the facts as JSON text, the table of loaded modules, a warmed backtrace()), and
// it only calls openat, write, close and the signal functions: no allocation, stdio, locks or
// time-zone code. The report holds product, version, build, OS line, UTC time, signal, code,
// fault address, "pid", "parentPid", "userID", "bootSessionUUID" and the return addresses as
// module file name + offset: never memory contents, registers, environment or command line.
// A fault inside the handler takes the default action; a second thread that crashes meanwhile
// waits for the first report.
class CrashHandler {
 public:
  struct Facts {
    std::string product;
    std::string version;
    std::string build;
    std::string osLine;
  };

  // Creates the folder when missing, narrows it to 0700 when it is ours (never through a
  // link: reports then go where the link leads) and installs the handler. False when the
  // folder cannot be opened or the handler is already armed.
  static bool arm(const std::filesystem::path& folder, const Facts& facts);
};

}  // namespace tovik
