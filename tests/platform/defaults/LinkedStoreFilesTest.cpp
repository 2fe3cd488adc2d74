// Store files that are symbolic links, as users keep them in linked dotfile folders: every
// store reads and writes the document where the link leads, replacing it there, and leaves the
// link and the user's folder as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "tests/platform/defaults/StoreKinds.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using stores::Items;
using stores::StoreKind;

// One way to place a link at a store's file name, crossed below with every kind of store.
struct Linking {
  const char* name;
  // Makes `link` lead to `document`; gives every link made, in order.
  std::function<std::vector<fs::path>(const fs::path& link, const fs::path& document, const fs::path& temp)> make;
  // True when the document is to hold text that does not parse, which changes the expected
  // contents, log and files.
  bool bad = false;
};

TEST(LinkedStoreFilesTest, EveryStoreWritesWhereTheLinkLeadsAndKeepsTheLink) {
  const std::vector<Linking> linkings = {
      {"a relative link to a good file",
       [](const fs::path& link, const fs::path&, const fs::path&) {
         // A relative target is resolved from the folder holding the link: from Store, one step up
         // and down into dotfiles/tovik reaches the same document, so the parameter for it is not
         // needed.
         fs::create_symlink("../dotfiles/tovik/doc.json", link);
         return std::vector<fs::path>{link};
       }},
      {"an absolute link to a good file",
       [](const fs::path& link, const fs::path& document, const fs::path&) {
         fs::create_symlink(document, link);
         return std::vector<fs::path>{link};
       }},
      {"a link to a link to a good file",
       [](const fs::path& link, const fs::path& document, const fs::path& temp) {
         fs::create_directories(temp / "chain");
         fs::create_symlink(document, temp / "chain" / "middle.json");
         fs::create_symlink(temp / "chain" / "middle.json", link);
         // Both links are returned, so the middle one is also checked to be intact; a store that
         // followed only one step would replace it with a file.
         return std::vector<fs::path>{link, temp / "chain" / "middle.json"};
       }},
      {"a link to a bad file",
       [](const fs::path& link, const fs::path& document, const fs::path&) {
         fs::create_symlink(document, link);
         return std::vector<fs::path>{link};
       },
       true},
  };
  for (const StoreKind& kind : stores::everyStoreKind()) {
    for (const Linking& linking : linkings) {
      SCOPED_TRACE(std::string(kind.name) + ", " + linking.name);
      ManualExecutor executor;
      VirtualClock clock(executor);
      testing::TempFolder temp;
      const fs::path folder = temp / "Store";
      const fs::path dotfiles = temp / "dotfiles" / "tovik";
      const fs::path document = dotfiles / "doc.json";
      // The bad text lacks its closing bracket, so it cannot be parsed.
      const std::string content = linking.bad ? std::string("[1, 2") : kind.oldDocument(clock);
      testing::writeText(document, content);
      // Both modes are set wider than private on purpose: the document must end at 0600 after
      // being replaced, while its folder must still be 0755.
      fs::permissions(document, fs::perms(0644));
      fs::permissions(dotfiles, fs::perms(0755));
      fs::create_directories(folder);
      const std::vector<fs::path> links = linking.make(folder / kind.fileName, document, temp.path());
      // Holds the raw target of each link before a store touches it, to compare afterwards.
      std::vector<fs::path> linkTexts;
      for (const fs::path& link : links) linkTexts.push_back(fs::read_symlink(link));

      std::vector<std::string> logged;
      {
        // The store lives only in this block, so it is closed before the files are examined.
        std::unique_ptr<stores::OpenStore> store =
            kind.open(folder, clock, [&](const std::string& line) { logged.push_back(line); });
        for (int n : {1, 2, 3}) {
          const JSONFile::SaveFailure failure = store->add(n);
          // The description is evaluated only if the expectation fails, which is exactly when
          // there is a failure to dereference.
          EXPECT_FALSE(failure.has_value()) << n << ": " << failure->description();
        }
        // The flag says whether the old document's items are expected along with the three added
        // ones; after a bad file they are not.
        EXPECT_EQ(store->contents(), kind.expected(clock, !linking.bad));
      }
      const std::vector<fs::path> aside = testing::filesStartingWith(dotfiles, "doc.json.corrupt-");
      // The count is tested first so that aside[0] exists. With a bad file and any other count,
      // the assertion on the size further down fails.
      if (linking.bad && aside.size() == 1) {
        EXPECT_EQ(logged, std::vector<std::string>{stores::keptAsideLine(folder / kind.fileName, aside[0])})
            << "the log names the copy where it is";
      } else {
        EXPECT_TRUE(logged.empty());
      }
      for (std::size_t i = 0; i < links.size(); ++i) {
        // symlink_status looks at the link itself, where status would follow it and report the
        // document.
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(links[i]))) << links[i] << " stays a link";
        EXPECT_EQ(fs::read_symlink(links[i]), linkTexts[i]) << "and leads where it led";
      }
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{kind.fileName}) << "nothing is written beside the link";
      EXPECT_EQ(testing::permissionsOf(document), 0600u);
      EXPECT_EQ(testing::permissionsOf(dotfiles), 0755u) << "the user's folder keeps its mode";
      if (linking.bad) {
        ASSERT_EQ(aside.size(), 1u) << "the bad file is set aside beside itself";
        EXPECT_EQ(testing::readText(aside[0]), content);
        // The new document and the one copy: any leftover working file would make it three.
        EXPECT_EQ(namesIn(dotfiles).size(), 2u);
      } else {
        EXPECT_EQ(namesIn(dotfiles), std::vector<std::string>{"doc.json"});
      }
      EXPECT_EQ(kind.open(folder, clock, [&](const std::string& line) { logged.push_back(line); })->contents(),
                kind.expected(clock, !linking.bad))
          << "the next start reads it through the link";
    }
  }
}

TEST(LinkedStoreFilesTest, ClearingAHistoryKeptBehindALinkRemovesTheRecordsWhereTheyAre) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  testing::TempFolder temp;
  const fs::path folder = temp / "Store";
  const fs::path document = temp / "dotfiles" / "history.json";
  fs::create_directories(folder);
  fs::create_directories(document.parent_path());
  // The link dangles at this point, as the document does not exist yet; the first add has to
  // create it at the target.
  fs::create_symlink(document, folder / HistoryStore::fileName);

  HistoryStore history(folder, 10, HistoryRetention::sevenDays, clock);
  ASSERT_FALSE(history.add(stores::record("secret words", clock.wallNow()), clock.wallNow()).has_value());
  ASSERT_NE(testing::readText(document).find("secret words"), std::string::npos);

  EXPECT_FALSE(history.clear().has_value());
  // Asks for the document by its own path, because removing only the link would leave the words on
  // the disk.
  EXPECT_FALSE(fs::exists(document)) << "the records are gone, not just the link to them";
  // The link dangles again, and symlink_status still sees it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / HistoryStore::fileName)));

  ASSERT_FALSE(history.add(stores::record("later", clock.wallNow()), clock.wallNow()).has_value());
  EXPECT_NE(testing::readText(document).find("later"), std::string::npos) << "the next record goes where the link leads";
  // A fresh store reads one record, the later one, so the cleared record does not come back.
  EXPECT_EQ(HistoryStore(folder, 10, HistoryRetention::sevenDays, clock).records().size(), 1u);
}

}  // namespace
}  // namespace tovik
