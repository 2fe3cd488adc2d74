/*
 * Checks what LinuxSystemInfo reports about a machine, mostly against small file trees written to
 * a temporary folder that is passed in as its root, so that the results do not depend on the host.
 * Such a tree holds os-release, cpuinfo and model files, and the kernel release is handed over as
 * a separate argument. OsRelease::parse is also tested alone, because the system line and major
 * version rest on the fields it returns. The free-space and running-machine tests use a
 * default-constructed object instead and compare it with live readings.
 */
#include "platform/sysinfo/LinuxSystemInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>

#include "core/telemetry/TelemetryEnvironment.h"
#include "platform/sysinfo/OsRelease.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeText;

// The expected system line is built from NAME and VERSION_ID, "Debian GNU/Linux 12", so the
// "(bookworm)" of PRETTY_NAME must not show up in it.
const char* debian12 = R"os(PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
NAME="Debian GNU/Linux"
VERSION_ID="12"
VERSION="12 (bookworm)"
VERSION_CODENAME=bookworm
ID=debian
HOME_URL="https://www.debian.org/"
SUPPORT_URL="https://www.debian.org/support"
BUG_REPORT_URL="https://bugs.debian.org/"
)os";

const char* ubuntu2204 = R"os(PRETTY_NAME="Ubuntu 22.04.4 LTS"
NAME="Ubuntu"
VERSION_ID="22.04"
VERSION="22.04.4 LTS (Jammy Jellyfish)"
VERSION_CODENAME=jammy
ID=ubuntu
ID_LIKE=debian
UBUNTU_CODENAME=jammy
)os";

// The two processors carry different model names: the expected brand is the first one, so a reader
// that kept the last match would fail.
const char* intelCpuinfo = R"os(processor	: 0
vendor_id	: GenuineIntel
cpu family	: 6
model		: 106
model name	: Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz
flags		: fpu vme de pse

processor	: 1
vendor_id	: GenuineIntel
model name	: Some Other Name
)os";

// With no "model name" line the brand is absent rather than empty, and the chip family falls back
// to "unknown".
const char* armCpuinfo = R"os(processor	: 0
BogoMIPS	: 108.00
Features	: fp asimd evtstrm
CPU implementer	: 0x41
)os";

// One row: the files to write, relative to the root, and the kernel release to pass in, followed
// by the expected answers. In brand and model, nullopt means that no source was found, while ""
// means that a source exists but holds only blanks.
struct Machine {
  const char* what;
  std::vector<std::pair<const char*, std::string>> files;
  std::optional<std::string> kernel;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  // Name, then the version if there is one, then the kernel in parentheses if it is known and not
  // empty; without any os-release the name is "Linux".
  std::string osLine;
  std::int64_t major;
  std::string chip;
};

TEST(LinuxSystemInfo, FactsOfFixtureTrees) {
  // The device-tree model is built with an explicit length of 31: 30 visible characters plus the
  // NUL that ends it. Without the length, the std::string would stop before the NUL, and the row
  // would no longer prove that it is stripped.
  const Machine machines[] = {
      {"Debian 12 on a Lenovo",
       {{"etc/os-release", debian12},
        {"proc/cpuinfo", intelCpuinfo},
        {"sys/class/dmi/id/product_name", "ThinkPad X1 Carbon Gen 11\n"}},
       "6.1.0-18-amd64",
       "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz",
       "ThinkPad X1 Carbon Gen 11",
       "Debian GNU/Linux 12 (6.1.0-18-amd64)",
       12,
       "Intel"},
      {"Ubuntu 22.04 on an ARM board, os-release only under usr/lib",
       {{"usr/lib/os-release", ubuntu2204},
        {"proc/cpuinfo", armCpuinfo},
        {"proc/device-tree/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31)}},
       "5.15.0-1049-raspi",
       std::nullopt,  // no "model name" line
       "Raspberry Pi 4 Model B Rev 1.4",
       "Ubuntu 22.04 (5.15.0-1049-raspi)",
       22,
       "unknown"},
      {"no os-release, blank model name, no DMI",
       {{"proc/cpuinfo", "processor\t: 0\nmodel name\t:   \t\nmodel name\t: later\n"}},
       "6.5.0",
       "",
       std::nullopt,
       "Linux (6.5.0)",
       0,
       "unknown"},
      {"os-release without a version, an unknown kernel",
       {{"etc/os-release", "NAME='Arch Linux'\nID=arch\nBUILD_ID=rolling\n"},
        {"sys/class/dmi/id/product_name", "  \n"}},
       std::nullopt,
       std::nullopt,  // no cpuinfo at all
       "",
       "Arch Linux",
       0,
       "unknown"},
      {"etc/os-release wins over usr/lib",
       {{"etc/os-release", "NAME=Fedora\\ Linux\nVERSION_ID=40\n"}, {"usr/lib/os-release", ubuntu2204}},
       "",
       std::nullopt,
       std::nullopt,
       "Fedora\\ Linux 40",
       40,
       "unknown"},
  };
  for (const Machine& m : machines) {
    // A new root for each row, so that a file left by one row cannot answer for a source that the
    // next row leaves out.
    TempFolder root;
    for (const auto& [path, content] : m.files) writeText(root / path, content);
    const LinuxSystemInfo info(root.path(), m.kernel);
    // The keys are macOS sysctl names, answered here from Linux sources.
    EXPECT_EQ(info.sysctlString("machdep.cpu.brand_string"), m.brand) << m.what;
    EXPECT_EQ(info.sysctlString("hw.model"), m.model) << m.what;
    // An empty kernel release counts as unknown: the last row passes "" and expects nullopt.
    EXPECT_EQ(info.sysctlString("kern.osversion"),
              m.kernel && !m.kernel->empty() ? m.kernel : std::nullopt)
        << m.what;
    // A key without a Linux counterpart here, like the empty key below, gives nullopt whatever the
    // tree holds.
    EXPECT_EQ(info.sysctlString("hw.memsize"), std::nullopt) << m.what;
    EXPECT_EQ(info.sysctlString(""), std::nullopt) << m.what;
    EXPECT_EQ(info.systemVersion(), m.osLine) << m.what;
    EXPECT_EQ(info.systemMajor(), m.major) << m.what;
    EXPECT_EQ(TelemetryEnvironment::chipFamily(info.sysctlString("machdep.cpu.brand_string")), m.chip) << m.what;
  }
}

TEST(LinuxSystemInfo, OsReleaseValuesAreUnquotedAsTheFormatSays) {
  // Within double quotes a backslash escapes a quote, a dollar or another backslash; within single
  // quotes the dollar stays as written. Blanks around the key and the value are dropped, and so
  // are lines without "=" and keys that start with a digit.
  const auto values = OsRelease::parse(
      "# a comment\n"
      "NAME=\"Tovik \\\"Test\\\" \\$HOME \\\\ OS\"\n"
      "ID='single $quoted'\n"
      "  VERSION_ID = 7.1  \n"
      "not an assignment\n"
      "1BAD=x\n"
      "EMPTY=\n"
      "ID=later\n");
  // The whole map is compared, so a stray key such as 1BAD fails the test. EMPTY stays as a key
  // with an empty value, and the second ID replaces the first.
  const std::map<std::string, std::string> expected = {
      {"NAME", "Tovik \"Test\" $HOME \\ OS"}, {"ID", "later"}, {"VERSION_ID", "7.1"}, {"EMPTY", ""}};
  EXPECT_EQ(values, expected);
}

TEST(LinuxSystemInfo, MajorVersionIsTheLeadingIntegerOfVersionId) {
  // Digits are read up to the first other character, so "22.04" gives 22, while "rolling" and "-3"
  // have no leading digit and give 0. The twenty-digit value does not fit in 64 bits and gives 0
  // too, not a wrapped number.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"12", 12}, {"22.04", 22}, {"9.2", 9}, {"rolling", 0}, {"", 0}, {"-3", 0}, {"99999999999999999999", 0},
  };
  for (const auto& [version, major] : cases) {
    TempFolder root;
    writeText(root / "etc/os-release", std::string("NAME=X\nVERSION_ID=\"") + version + "\"\n");
    EXPECT_EQ(LinuxSystemInfo(root.path(), "6.1").systemMajor(), major) << version;
  }
}

TEST(LinuxSystemInfo, FreeSpaceOfAFolderNotCreatedYetIsThatOfItsNearestAncestor) {
  TempFolder temp;
  const fs::path nested = temp / "Tovik/Models/large-v3";
  EXPECT_EQ(LinuxSystemInfo::nearestExistingAncestor(nested), temp.path());
  EXPECT_EQ(LinuxSystemInfo::nearestExistingAncestor(temp.path()), temp.path());
  // A relative path with no existing part stops at its first component instead of turning into the
  // current folder, which is why the free-space query at the end of this test has no answer.
  EXPECT_EQ(LinuxSystemInfo::nearestExistingAncestor("no-such-relative/folder"), fs::path("no-such-relative"));

  const LinuxSystemInfo info;
  // Other programs write to the same disk meanwhile: the nested folder's figure lies between
  // two readings of its ancestor's.
  std::optional<std::int64_t> before = info.freeDiskSpace(temp.path());
  std::optional<std::int64_t> inside = info.freeDiskSpace(nested);
  std::optional<std::int64_t> after = info.freeDiskSpace(temp.path());
  // The comparisons below dereference all three readings, so the test has to stop here if one is
  // missing.
  ASSERT_TRUE(before && inside && after);
  EXPECT_GT(*inside, 0);
  EXPECT_LE(std::min(*before, *after), *inside);
  EXPECT_GE(std::max(*before, *after), *inside);

  // /proc has no free space: a path under it that does not exist is measured there, not on
  // the disk of the current folder.
  EXPECT_EQ(info.freeDiskSpace("/proc/tovik-none/a/b"), 0);
  EXPECT_FALSE(info.freeDiskSpace("no-such-relative/folder"));
}

// Against this machine's own files.
TEST(LinuxSystemInfo, TheRunningMachine) {
  const LinuxSystemInfo info;
  struct utsname names {};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(info.sysctlString("kern.osversion"), std::string(names.release));
  const std::string line = info.systemVersion();
  // The distribution of the host is not known in advance, so only the kernel suffix is compared.
  EXPECT_TRUE(line.ends_with(std::string(" (") + names.release + ")")) << line;

  // The first line has the form "MemTotal: <number> kB": the first read takes the label with its
  // colon, the second the number.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kilobytes = 0;
  ASSERT_TRUE(meminfo >> key >> kilobytes);
  ASSERT_EQ(key, "MemTotal:");
  std::optional<std::int64_t> memory = info.physicalMemory();
  ASSERT_TRUE(memory);
  // The file counts in units of 1024 bytes and physicalMemory in bytes, hence the factor; the two
  // may differ by up to 4096 bytes.
  EXPECT_NEAR(static_cast<double>(*memory), static_cast<double>(kilobytes) * 1024, 4096.0);
}

}  // namespace
}  // namespace tovik
