/*
 * Checks what the model manager does with model folders already on disk: deciding whether one is
 * installed, measuring, listing, deleting and importing, all without a network. Tests lay out a
 * folder by hand through the fixture's install, alter it through the file system, then ask the
 * manager, so the disk is the state they share with it. Two sets of rules run through the file: a
 * catalogued model is held to the catalogue's exact sizes, while another model needs just its
 * marker and its two files. The root folder is left uncreated at the start, and some tests depend
 * on that.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "tests/support/TempFolder.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;
using Case = MLXWhisperModelError::Case;

class InstalledModelsTest : public ::testing::Test {
 protected:
  // The one id found in the catalogue here; other ids fall under the rules for models without
  // known sizes.
  static constexpr const char* catalogueID = "owner/catalogued";
  // Declared before the manager, so it is destroyed after it and the folder outlives its user.
  TempFolder temp;
  MLXWhisperModelManager manager;

  // Sets sizes of 4 and 16 bytes, 20 in total. The digests are well formed but do not match what
  // install writes, so a check that hashed contents would make these tests fail.
  InstalledModelsTest() {
    manager.rootDirectory = temp / "data" / "models" / "mlx-whisper";
    manager.catalogOverride = {{catalogueID,
                                "Catalogued",
                                20,
                                "",
                                "0123456789abcdef0123456789abcdef01234567",
                                {MLXWhisperModelFile("config.json", 4, std::string(64, 'a')),
                                 MLXWhisperModelFile("weights.safetensors", 16, std::string(64, 'b'))}}};
  }

  // Writes the files directly, without the manager. It overwrites but removes nothing: with marker
  // false, a marker left by an earlier call stays, so clear the folder first. The marker is two
  // bytes long, which the size tests count.
  void install(const std::string& id, const std::string& config, const std::string& weights, bool marker = true) {
    writeText(manager.directory(id) / "config.json", config);
    writeText(manager.directory(id) / "weights.safetensors", weights);
    if (marker) writeText(manager.directory(id) / ".tovik-model.json", "{}");
  }

  // Catches model errors alone; another exception type leaves the helper and fails the test. When
  // nothing is thrown it records a failure and still has to return something: cancelled, which no
  // caller here expects.
  Case errorOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const MLXWhisperModelError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "no model error";
    return Case::cancelled;
  }
};

TEST_F(InstalledModelsTest, EveryOperationRefusesAnUnsafeIdBeforeTouchingTheDisk) {
  // Files outside the root that a walk up from it would reach.
  writeText(temp / "data" / "secret.txt", "outside the models root");
  // With the root at data/models/mlx-whisper, the id ".." leads to data/models, where this marker
  // sits, and "../.." leads to data, where the text file sits. An unchecked id would therefore
  // find something to measure or delete.
  writeText(temp / "data" / "models" / ".tovik-model.json", "{}");
  // A usable source, so a refused import is due to the id and not to a lack of files.
  writeText(temp / "source" / "config.json", "{}");
  // An id must be two non-empty parts around one slash, neither beginning with a dot, without
  // backslash or NUL. The last entry passes its length, 5, because a plain literal would end at
  // the NUL and become the acceptable "a/b".
  const std::vector<std::string> unsafe = {"single",  "a/b/c", "/b",     "a/",   "a//b", ".hidden/b",
                                           "a/.b",    "../..", "a/..",   "..",   "",     "a\\b/c",
                                           std::string("a/b\0c", 5)};
  for (const std::string& id : unsafe) {
    SCOPED_TRACE(id);
    // Queries answer a refused id with false or 0, while the two operations that change the disk
    // throw.
    EXPECT_FALSE(manager.isInstalled(id));
    EXPECT_EQ(manager.sizeOnDisk(id), 0);
    EXPECT_EQ(errorOf([&] { manager.remove(id); }), Case::unsafePath);
    EXPECT_EQ(errorOf([&] { manager.importSnapshot(temp / "source", id); }), Case::unsafePath);
  }
  EXPECT_TRUE(fs::exists(temp / "data" / "secret.txt"));
  EXPECT_FALSE(fs::exists(manager.rootDirectory)) << "nothing was created for a refused id";

  // The same operations on a safe id do their work.
  EXPECT_NO_THROW(manager.importSnapshot(temp / "source", "a/b"));
  // The control case: without it, a manager that refused every id would pass the loop above.
  EXPECT_GT(manager.sizeOnDisk("a/b"), 0);
  EXPECT_NO_THROW(manager.remove("a/b"));
}

TEST_F(InstalledModelsTest, ACatalogueModelIsInstalledWithItsMarkerAndExactSizes) {
  install(catalogueID, "abcd", std::string(16, 'w'));
  EXPECT_TRUE(manager.isInstalled(catalogueID));

  // Same 16 bytes in length, other contents: sizes decide here, not digests.
  install(catalogueID, "abcd", std::string(16, '?'));
  EXPECT_TRUE(manager.isInstalled(catalogueID)) << "contents are not hashed here";

  install(catalogueID, "abcd", std::string(15, 'w'));
  EXPECT_FALSE(manager.isInstalled(catalogueID)) << "one byte short";

  // Clears the marker that the earlier installs wrote; install with false would leave it in place
  // and the last check would not test its absence.
  fs::remove_all(manager.directory(catalogueID));
  install(catalogueID, "abcd", std::string(16, 'w'), false);
  EXPECT_FALSE(manager.isInstalled(catalogueID)) << "no marker";
}

// A file of an installed catalogue model whose size is no longer the catalogue's was cut or
// grown since the install; a model never installed, or a file that is gone, is no such case.
TEST_F(InstalledModelsTest, AFileCutOrGrownSinceTheInstallIsNamed) {
  struct Row {
    const char* what;
    std::string config;
    std::optional<std::string> weights;  // none: removed
    bool marker;
    // The name expected from resizedFile, or none when no file counts as resized.
    std::optional<std::string> resized;
  };
  // The catalogue wants 4 and 16 bytes, so 15 is cut and 17 is grown. In the fourth row both files
  // differ and the first in catalogue order is reported. The last row has a wrong size too, but no
  // marker, so it does not count as an install.
  const Row rows[] = {
      {"whole", "abcd", std::string(16, 'w'), true, std::nullopt},
      {"weights cut", "abcd", std::string(15, 'w'), true, "weights.safetensors"},
      {"weights grown", "abcd", std::string(17, 'w'), true, "weights.safetensors"},
      {"config grown, the first in catalogue order", "abcde", std::string(17, 'w'), true, "config.json"},
      {"weights gone", "abcd", std::nullopt, true, std::nullopt},
      {"never installed", "abcd", std::string(15, 'w'), false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(manager.directory(catalogueID));
    // A row without weights gets an empty file here, which the next line removes, so the file is
    // absent and not merely zero bytes long.
    install(catalogueID, row.config, row.weights.value_or(""), row.marker);
    if (!row.weights) fs::remove(manager.directory(catalogueID) / "weights.safetensors");
    EXPECT_EQ(manager.resizedFile(catalogueID), row.resized);
    // Comparing with a std::string compares the text; two char pointers would compare addresses.
    EXPECT_EQ(manager.isInstalled(catalogueID), row.what == std::string("whole"));
  }
  install("someone/own-model", "x", "y");
  EXPECT_EQ(manager.resizedFile("someone/own-model"), std::nullopt) << "no catalogue size to differ from";
  // An id that is refused gives no result here; it does not throw.
  EXPECT_EQ(manager.resizedFile("../.."), std::nullopt);
}

TEST_F(InstalledModelsTest, AnotherModelNeedsItsMarkerAndBothFilesOfAnySize) {
  install("someone/own-model", "x", "y");
  EXPECT_TRUE(manager.isInstalled("someone/own-model"));
  fs::remove(manager.directory("someone/own-model") / "weights.safetensors");
  EXPECT_FALSE(manager.isInstalled("someone/own-model"));
}

// Covers three states of the owner folder after a delete: another model left, a hidden file left,
// and nothing left. Only in the last does the folder go as well.
TEST_F(InstalledModelsTest, DeleteRemovesTheOwnerFolderOnlyWhenNothingElseIsInIt) {
  install("owner/one", "x", "y");
  install("owner/two", "x", "y");
  manager.remove("owner/one");
  EXPECT_FALSE(fs::exists(manager.directory("owner/one")));
  EXPECT_TRUE(fs::exists(manager.directory("owner/two"))) << "the owner holds another model";

  writeText(manager.rootDirectory / "owner" / ".DS_Store", "hidden");
  manager.remove("owner/two");
  EXPECT_TRUE(fs::exists(manager.rootDirectory / "owner")) << "a hidden file keeps the owner folder";

  install("lone/model", "x", "y");
  manager.remove("lone/model");
  EXPECT_FALSE(fs::exists(manager.rootDirectory / "lone"));
}

// Catches the error by hand because errorOf returns just the kind, and the value and the user's
// text matter here too.
TEST_F(InstalledModelsTest, DeletingAnAbsentModelSaysItIsNotInstalled) {
  try {
    manager.remove("owner/absent");
    FAIL();
  } catch (const MLXWhisperModelError& error) {
    EXPECT_EQ(error.kind(), Case::notInstalled);
    EXPECT_EQ(error.value(), "owner/absent");
    EXPECT_STREQ(error.what(), "Модель owner/absent не загружена.");
  }
}

TEST_F(InstalledModelsTest, InstalledModelsAreSortedAndHiddenFoldersSkipped) {
  EXPECT_TRUE(manager.installedModels().empty()) << "no root folder yet";
  // Installed in reverse alphabetical order, so the expected order cannot come from creation
  // order. Of the five folders, three drop out: a hidden owner, a hidden name and one without a
  // marker.
  install("zeta/model", "x", "y");
  install("alpha/model", "x", "yy");
  install(".hidden/model", "x", "y");
  install("alpha/.hidden", "x", "y");
  install("alpha/incomplete", "x", "y", false);
  const auto models = manager.installedModels();
  // Stops the test on a wrong count, as the indexing below needs both elements.
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].id, "alpha/model");
  EXPECT_EQ(models[0].directory, manager.directory("alpha/model"));
  EXPECT_EQ(models[0].sizeOnDisk, 1 + 2 + 2) << "the marker counts";
  EXPECT_EQ(models[1].id, "zeta/model");
}

TEST_F(InstalledModelsTest, SizeOnDiskCountsEveryRegularFileBelowTheFolder) {
  EXPECT_EQ(manager.sizeOnDisk("owner/absent"), 0);
  install("owner/model", "1234", "12345678");
  writeText(manager.directory("owner/model") / "sub" / "extra", "123");
  // The link points at a folder that contains this very model, so following it would count files
  // twice or go round in a circle. The expected sum is 4 + 8 + 2 for the marker + 3 for the nested
  // file, 17.
  fs::create_symlink(temp / "data", manager.directory("owner/model") / "link");
  EXPECT_EQ(manager.sizeOnDisk("owner/model"), 4 + 8 + 2 + 3);
}

TEST_F(InstalledModelsTest, AnImportCopiesWhatIsThereAndMarksItAsLocal) {
  // The snapshot lacks the weights: an import accepts a partial model, and the installed check is
  // what reports it incomplete.
  writeText(temp / "snapshot" / "config.json", "abcd");
  const fs::path installed = manager.importSnapshot(temp / "snapshot", catalogueID);
  EXPECT_EQ(installed, manager.directory(catalogueID));
  EXPECT_EQ(readText(installed / "config.json"), "abcd");
  EXPECT_FALSE(manager.isInstalled(catalogueID)) << "a catalogue model needs all its files";
  const nlohmann::json marker = nlohmann::json::parse(readText(installed / ".tovik-model.json"));
  EXPECT_EQ(marker["files"], nlohmann::json({"config.json"}));
  EXPECT_EQ(marker["revision"], "local");
  EXPECT_EQ(marker["importedFrom"], (temp / "snapshot").string());
  EXPECT_FALSE(marker.contains("sha256"));

  // Links in the snapshot are resolved: the model gets the files, not the links.
  writeText(temp / "snapshot" / "weights.safetensors", std::string(16, 'w'));
  fs::create_directories(temp / "linked");
  fs::create_symlink(temp / "snapshot" / "config.json", temp / "linked" / "config.json");
  fs::create_symlink(temp / "snapshot" / "weights.safetensors", temp / "linked" / "weights.safetensors");
  // Imports over the first, partial copy. With 4 and 16 bytes now present, the catalogue's sizes
  // are met.
  manager.importSnapshot(temp / "linked", catalogueID);
  EXPECT_TRUE(manager.isInstalled(catalogueID));
  EXPECT_FALSE(fs::is_symlink(installed / "weights.safetensors"));
  EXPECT_EQ(nlohmann::json::parse(readText(installed / ".tovik-model.json"))["files"],
            nlohmann::json({"config.json", "weights.safetensors"}));
}

TEST_F(InstalledModelsTest, AFailedImportKeepsTheInstalledModel) {
  install("owner/model", "old config", "old weights");
  writeText(temp / "snapshot" / "config.json", "new config");
  fs::create_directories(temp / "snapshot" / "weights.safetensors");  // cannot be copied as a file
  // The file system's own error reaches the caller and is not turned into a model error.
  EXPECT_THROW(manager.importSnapshot(temp / "snapshot", "owner/model"), fs::filesystem_error);
  EXPECT_EQ(readText(manager.directory("owner/model") / "config.json"), "old config");
  EXPECT_EQ(readText(manager.directory("owner/model") / "weights.safetensors"), "old weights");
  EXPECT_TRUE(manager.isInstalled("owner/model"));
  // Looks beside the model for entries with a leading dot, which a failed import must not leave
  // behind.
  const auto leftovers = filesStartingWith(manager.rootDirectory / "owner", ".");
  EXPECT_TRUE(leftovers.empty()) << "the staging folder is cleaned up";
}

TEST_F(InstalledModelsTest, ImportingAModelsOwnFolderKeepsItsFiles) {
  install("owner/model", "config", "weights");
  // Source and destination are one folder, so removing the old copy before the new one is complete
  // would destroy the only files there are.
  manager.importSnapshot(manager.directory("owner/model"), "owner/model");
  EXPECT_EQ(readText(manager.directory("owner/model") / "config.json"), "config");
  EXPECT_EQ(readText(manager.directory("owner/model") / "weights.safetensors"), "weights");
  EXPECT_TRUE(manager.isInstalled("owner/model"));
  EXPECT_EQ(fs::directory_iterator(manager.rootDirectory / "owner")->path(), manager.directory("owner/model"));
}

TEST_F(InstalledModelsTest, AnImportReplacesAnOlderCopy) {
  install("owner/model", "old", "old");
  // A file the snapshot does not have: it must vanish, which shows that the folder is replaced as
  // a whole and not merged.
  writeText(manager.directory("owner/model") / "stale-extra", "old");
  writeText(temp / "snapshot" / "config.json", "new");
  writeText(temp / "snapshot" / "weights.safetensors", "new");
  manager.importSnapshot(temp / "snapshot", "owner/model");
  EXPECT_EQ(readText(manager.directory("owner/model") / "config.json"), "new");
  EXPECT_FALSE(fs::exists(manager.directory("owner/model") / "stale-extra"));
}

}  // namespace
}  // namespace tovik::testing
