/*
 * Answers questions about the machine from small text files under a root folder and from a few
 * system calls. Nothing is cached: each call reads its files again, and the object holds only the
 * root and the kernel release. The sysctl names it knows are mapped to a file or to that release,
 * and other names give an absent result. File text goes through one cleaning step or the
 * os-release parser before it is returned, and the version line is put together from both sources.
 */
#include "platform/sysinfo/LinuxSystemInfo.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <fstream>
#include <map>

#include "core/unicode/Unicode.h"
#include "platform/sysinfo/OsRelease.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Facts are a line or a few; a file past this is not one of them.
constexpr std::size_t maxFactBytes = 64 * 1024;

// The file's bytes, or absent when it cannot be opened or read.
std::optional<std::string> readSmallFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The buffer has its full size before the read, so a longer file is cut to its first 64 KiB, not
  // refused.
  std::string bytes(maxFactBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case, so only
  // badbit counts as an error. gcount then gives the length really read.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// As a kernel variable's text: up to the first zero byte, bad UTF-8 replaced, trimmed.
std::string factText(std::string_view bytes) {
  // Without a zero byte, find gives npos and the whole text stays.
  bytes = bytes.substr(0, bytes.find('\0'));
  return unicode::toUtf8(unicode::trimmed(unicode::fromUtf8(bytes)));
}

// A fact file that is missing, unreadable or empty tells nothing.
std::optional<std::string> factFile(const fs::path& file) {
  std::optional<std::string> bytes = readSmallFile(file);
  if (!bytes || bytes->empty()) return std::nullopt;
  return factText(*bytes);
}

std::optional<std::string> firstModelName(const fs::path& cpuinfo) {
  std::ifstream in(cpuinfo, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t colon = line.find(':');
    // The key is padded with tabs in cpuinfo, hence the trimming before the comparison: "model
    // name\t: Foo 3" gives the key "model name" and the value "Foo 3". Only the first colon
    // splits, so the value may hold more of them.
    if (colon == std::string::npos || factText(std::string_view(line).substr(0, colon)) != "model name") continue;
    return factText(std::string_view(line).substr(colon + 1));
  }
  return std::nullopt;
}

std::map<std::string, std::string> osRelease(const fs::path& root) {
  std::optional<std::string> text = readSmallFile(root / "etc/os-release");
  // The second file is read only when the first cannot be; an empty first file still wins.
  if (!text) text = readSmallFile(root / "usr/lib/os-release");
  return text ? OsRelease::parse(*text) : std::map<std::string, std::string>{};
}

// The fallback stands in for a missing key only. A key set to nothing gives an empty string, which
// is why the callers test VERSION_ID for emptiness.
std::string valueOr(const std::map<std::string, std::string>& values, const char* key, std::string fallback) {
  auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

}  // namespace

LinuxSystemInfo::LinuxSystemInfo(fs::path root, std::optional<std::string> kernelRelease)
    : root_(std::move(root)), kernelRelease_(std::move(kernelRelease)) {}

std::optional<std::string> LinuxSystemInfo::runningKernelRelease() {
  struct utsname names {};
  if (::uname(&names) != 0) return std::nullopt;
  return std::string(names.release);
}

std::optional<std::string> LinuxSystemInfo::sysctlString(std::string_view name) const {
  if (name == "machdep.cpu.brand_string") return firstModelName(under("proc/cpuinfo"));
  if (name == "hw.model") {
    if (std::optional<std::string> product = factFile(under("sys/class/dmi/id/product_name"))) return product;
    return factFile(under("proc/device-tree/model"));
  }
  if (name == "kern.osversion") {
    if (!kernelRelease_ || kernelRelease_->empty()) return std::nullopt;
    return factText(*kernelRelease_);
  }
  return std::nullopt;
}

std::string LinuxSystemInfo::systemVersion() const {
  const std::map<std::string, std::string> release = osRelease(root_);
  // NAME "Foo Linux", VERSION_ID "12.4" and kernel "6.1.0" give "Foo Linux 12.4 (6.1.0)"; an
  // absent version or kernel leaves out its part along with the space before it.
  std::string line = valueOr(release, "NAME", "Linux");
  if (std::string version = valueOr(release, "VERSION_ID", ""); !version.empty()) line += " " + version;
  if (std::optional<std::string> kernel = sysctlString("kern.osversion")) line += " (" + *kernel + ")";
  return line;
}

std::int64_t LinuxSystemInfo::systemMajor() const {
  const std::string version = valueOr(osRelease(root_), "VERSION_ID", "");
  // from_chars would take a leading "-"; a version has no sign.
  if (version.empty() || version.front() == '-') return 0;
  std::int64_t major = 0;
  // Parsing stops at the first character that is not a digit, so "24.04" gives 24. Text without
  // leading digits and numbers too large for 64 bits set an error and give 0.
  auto result = std::from_chars(version.data(), version.data() + version.size(), major);
  return result.ec == std::errc() ? major : 0;
}

fs::path LinuxSystemInfo::nearestExistingAncestor(fs::path location) {
  struct stat info {};
  // With only /a present, /a/b/c climbs to /a/b and then /a. The root is its own parent and a
  // single relative name has an empty one; either ends the loop, so the result may still be a path
  // that stat refuses.
  while (::stat(location.c_str(), &info) != 0) {
    fs::path parent = location.parent_path();
    if (parent.empty() || parent == location) break;
    location = std::move(parent);
  }
  return location;
}

std::optional<std::int64_t> LinuxSystemInfo::freeDiskSpace(const fs::path& location) const {
  struct statvfs volume {};
  // statvfs fails on a path that does not exist, and the location may not have been created yet,
  // so an existing ancestor on the way to it is asked.
  if (::statvfs(nearestExistingAncestor(location).c_str(), &volume) != 0) return std::nullopt;
  std::int64_t bytes = 0;
  // The builtin reports a product that does not fit the signed result; so much space is capped,
  // not treated as unknown.
  if (__builtin_mul_overflow(volume.f_bavail, volume.f_frsize, &bytes)) return INT64_MAX;
  return bytes;
}

std::optional<std::int64_t> LinuxSystemInfo::physicalMemory() const {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  std::int64_t bytes = 0;
  // sysconf gives -1 for a value it cannot tell, so the signs are tested before the product is
  // formed. An overflow here counts as unknown.
  if (pages <= 0 || pageSize <= 0 || __builtin_mul_overflow(pages, pageSize, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace tovik
