// The stores' documents under conditions a user's machine can produce: no free descriptors, no
// read permission, odd files at a document's name, an oversized document. Every store must start
// at once, lose none of the bytes on disk, and hold the old data plus what the run added once
// the condition has cleared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/support/JSONFile.h"
#include "tests/platform/defaults/StoreKinds.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using stores::Items;
using stores::OpenStore;
using stores::StoreKind;
using stores::storeKinds;

void putBack(const fs::path& file, const std::string& old) {
  fs::remove_all(file);
  testing::writeText(file, old);
}

// What the test holds while the store starts: nothing, no free descriptors, or file access as
// an unprivileged user.
using testing::Hold;

struct Fault {
  const char* name;
  // Changes what lies at the document's name before the store starts.
  std::function<void(const fs::path& file, const std::string& old)> apply;
  // Held while the store starts (and, unless it ends with the first read, while it adds).
  Hold hold;
  bool endsAfterFirstRead;
  // Whether what lies at the name is still exactly what the fault left there.
  std::function<bool(const fs::path& file, const std::string& old)> untouched;
  // Clears the condition: the user's document is back in place.
  std::function<void(const fs::path& file, const std::string& old)> lift;
  // An oversized document is bad content: set aside, not merged.
  bool setsAside = false;
};

bool holds(const fs::path& file, const std::string& old) { return testing::readText(file) == old; }

const std::vector<Fault>& faults() {
  static const std::vector<Fault> list = {
      {"no free descriptors during the first read", [](const fs::path&, const std::string&) {},
       Hold::descriptors, true, holds,
       [](const fs::path&, const std::string&) {}},
      {"no read permission", [](const fs::path& file, const std::string&) { fs::permissions(file, fs::perms::none); },
       Hold::permission, false, holds,
       [](const fs::path& file, const std::string&) { fs::permissions(file, fs::perms(0600)); }},
      {"a FIFO", [](const fs::path& file, const std::string&) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       Hold::nothing, false, [](const fs::path& file, const std::string&) { return fs::is_fifo(fs::symlink_status(file)); },
       putBack},
      {"a folder", [](const fs::path& file, const std::string&) {
         fs::remove(file);
         testing::writeText(file / "inside", "x");
       },
       Hold::nothing, false,
       [](const fs::path& file, const std::string&) { return testing::readText(file / "inside") == "x"; }, putBack},
      {"a link to /dev/zero", [](const fs::path& file, const std::string&) {
         fs::remove(file);
         fs::create_symlink("/dev/zero", file);
       },
       Hold::nothing, false,
       [](const fs::path& file, const std::string&) {
         return fs::is_symlink(fs::symlink_status(file)) && fs::read_symlink(file) == "/dev/zero";
       },
       putBack},
      {"one byte over the size limit", [](const fs::path& file, const std::string& old) {
         testing::writeText(file, old + std::string(JSONFile::maxDocumentBytes + 1 - old.size(), ' '));
       },
       Hold::nothing, false, [](const fs::path&, const std::string&) { return true; },
       [](const fs::path&, const std::string&) {}, true},
  };
  return list;
}

TEST(StoresUnderFaultsTest, NoStoreHangsOrLosesTheUsersDataAndTheRunsAdditionsLandOnceTheFileReads) {
  // The sanitizer build checks dynamic types through a pipe the first time it meets a type,
  // which fails while no descriptor is free: every store type, and the error of a refused
  // save (a FIFO at the name), is met once beforehand.
  for (const StoreKind& kind : storeKinds()) {
    ManualExecutor executor;
    VirtualClock clock(executor);
    testing::TempFolder scratch;
    kind.open(scratch.path(), clock, [](const std::string&) {})->add(1);
    testing::TempFolder odd;
    ASSERT_EQ(::mkfifo((odd / kind.fileName).c_str(), 0600), 0);
    kind.open(odd.path(), clock, [](const std::string&) {})->add(1);
  }
  Items notMade;  // rows whose condition this machine cannot produce
  for (const StoreKind& kind : storeKinds()) {
    for (const Fault& fault : faults()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + fault.name);
      ManualExecutor executor;
      VirtualClock clock(executor);
      testing::TempFolder temp;
      const fs::path folder = temp / "Insights";
      const fs::path file = folder / kind.fileName;
      const std::string old = kind.oldDocument(clock);
      testing::writeText(file, old);
      fault.apply(file, old);
      // Never read an odd file here: a FIFO would block the test itself.
      const std::string original = fault.setsAside ? testing::readText(file) : old;

      Items logged;
      // Plain guards: while no descriptor is free, the sanitizer build cannot check a
      // polymorphic object it has not met before (a shared_ptr's control block).
      testing::NoFreeDescriptors exhausted(fault.hold == Hold::descriptors);
      testing::AsUnprivilegedUser unprivileged(fault.hold == Hold::permission);
      auto release = [&] {
        exhausted.release();
        unprivileged.release();
      };
      if (fault.hold == Hold::permission && !testing::accessIsDenied(file)) {
        release();
        notMade.push_back(std::string(kind.name) + ", " + fault.name);
        continue;
      }
      std::unique_ptr<OpenStore> store;
      {
        testing::HangGuard hang(30);
        store = kind.open(folder, clock, [&](const std::string& line) { logged.push_back(line); });
      }
      if (fault.endsAfterFirstRead) release();
      if (!fault.setsAside) {
        EXPECT_TRUE(store->contents().empty()) << "nothing of the file was read";
      }
      if (!fault.endsAfterFirstRead) {
        const bool firstFailed = store->add(1).has_value();
        const bool secondFailed = store->add(2).has_value();
        release();
        EXPECT_EQ(firstFailed && secondFailed, !fault.setsAside) << "the caller hears of each save that did not happen";
      }
      if (!fault.setsAside) {
        EXPECT_TRUE(fault.untouched(file, old)) << "the file stays as it was while it cannot be read";
        EXPECT_TRUE(testing::filesStartingWith(folder, std::string(kind.fileName) + ".corrupt-").empty())
            << "a file that could not be read is not bad content";
        EXPECT_EQ(logged.size(), 1u) << "the condition is logged once";
      }

      fault.lift(file, old);
      if (fault.endsAfterFirstRead) {
        store->add(1);
        store->add(2);
      }
      const JSONFile::SaveFailure last = store->add(3);
      EXPECT_FALSE(last.has_value()) << last->description();
      EXPECT_EQ(store->contents(), kind.expected(clock, !fault.setsAside)) << "in memory after the merge";
      store.reset();

      std::unique_ptr<OpenStore> next = kind.open(folder, clock, [&](const std::string& line) { logged.push_back(line); });
      EXPECT_EQ(next->contents(), kind.expected(clock, !fault.setsAside)) << "at the next start";
      if (fault.setsAside) {
        auto aside = testing::filesStartingWith(folder, std::string(kind.fileName) + ".corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(testing::readText(aside[0]) == original) << "the oversized original is kept whole";
        EXPECT_EQ(testing::permissionsOf(aside[0]), 0600u);
        EXPECT_EQ(logged, Items{stores::keptAsideLine(file, aside[0])});
      }
    }
  }
  if (!notMade.empty()) {
    GTEST_SKIP() << "file permissions cannot be made to refuse a read here (neither as root nor as a user); "
                 << "not run: " << ::testing::PrintToString(notMade);
  }
}

// A document that cannot be read or decoded is kept aside before the first write, and the log
// (which a problem report carries) says under which name: otherwise a store that starts empty
// (the first-run window again, an empty history) gives no hint where the user's data went.
TEST(StoresUnderFaultsTest, EveryStoreLogsTheNameAnUnreadableDocumentIsKeptUnder) {
  const std::vector<std::pair<const char*, std::string>> contents = {
      {"not JSON", "{broken"},
      {"JSON of another shape", R"("a string")"},
  };
  for (const StoreKind& kind : stores::everyStoreKind()) {
    for (const auto& [what, content] : contents) {
      SCOPED_TRACE(std::string(kind.name) + ", " + what);
      ManualExecutor executor;
      VirtualClock clock(executor);
      testing::TempFolder temp;
      const fs::path folder = temp / "Insights";
      const fs::path file = folder / kind.fileName;
      testing::writeText(file, content);
      Items logged;
      std::unique_ptr<OpenStore> store = kind.open(folder, clock, [&](const std::string& line) { logged.push_back(line); });
      EXPECT_TRUE(logged.empty()) << "nothing is moved by reading";
      EXPECT_FALSE(store->add(1).has_value());
      EXPECT_FALSE(store->add(2).has_value());
      const std::vector<fs::path> aside = testing::filesStartingWith(folder, std::string(kind.fileName) + ".corrupt-");
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(testing::readText(aside[0]), content);
      EXPECT_EQ(logged, Items{stores::keptAsideLine(file, aside[0])}) << "once, with the name it is kept under";
    }
  }
}

}  // namespace
}  // namespace tovik
