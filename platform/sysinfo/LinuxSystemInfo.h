#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/telemetry/SystemInfo.h"

namespace tovik {

// The machine's facts on Linux, read from files under `root` ("/" in the program, a fixture
// tree in tests):
//   processor brand  the first "model name" of proc/cpuinfo
//   machine model    sys/class/dmi/id/product_name, else proc/device-tree/model
//   OS line          NAME and VERSION_ID of etc/os-release (else usr/lib/os-release; NAME
//                    "Linux" when it has none) and the kernel release, which uname(2) gives
//                    unless one is passed in
// Free space is statvfs's f_bavail × f_frsize, physical memory sysconf's page count ×
// page size; both are of the running machine whatever the root.
class LinuxSystemInfo final : public SystemInfo {
 public:
  explicit LinuxSystemInfo(std::filesystem::path root = "/",
                           std::optional<std::string> kernelRelease = runningKernelRelease());

  std::optional<std::string> sysctlString(std::string_view name) const override;
  std::string systemVersion() const override;
  std::int64_t systemMajor() const override;
  std::optional<std::int64_t> freeDiskSpace(const std::filesystem::path& location) const override;
  std::optional<std::int64_t> physicalMemory() const override;

  // uname(2)'s release; absent when the call fails.
  static std::optional<std::string> runningKernelRelease();
  // `location`, or its nearest ancestor that exists (never fewer than one path component).
  static std::filesystem::path nearestExistingAncestor(std::filesystem::path location);

 private:
  std::filesystem::path under(const char* relative) const { return root_ / relative; }

  std::filesystem::path root_;
  std::optional<std::string> kernelRelease_;
};

}  // namespace tovik
