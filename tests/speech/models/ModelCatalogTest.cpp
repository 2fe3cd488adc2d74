/*
 * Pins down the small building blocks that installing and downloading rely on: the built-in
 * catalogue, the check on names, the building of hub addresses, the texts of errors and the
 * digests of files. The expected values are written out literally, so a deliberate change to the
 * catalogue or to a message has to be made here as well. Nothing is fetched, and tests that need
 * files create their own temporary folder.
 */
#include <gtest/gtest.h>

#include "speech/models/HubListing.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "speech/models/ModelFiles.h"
#include "speech/models/ModelURL.h"
#include "tests/support/TempFolder.h"

namespace tovik::testing {
namespace {

TEST(ModelCatalogTest, TheBuiltInCatalogueNamesTwoPinnedBuilds) {
  const auto& catalog = ModelCatalog::builtIn();
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog[0].id, "mlx-community/whisper-large-v3-turbo-8bit");
  EXPECT_EQ(catalog[0].id, ModelCatalog::defaultModelID);
  EXPECT_EQ(catalog[0].revision, "62103fc276a35fdc76e318f314d8ff47987fba89");
  // The rounded figure: the two exact sizes, 341 and 863659156, add up to 863659497.
  EXPECT_EQ(catalog[0].approximateSize, 864000000);
  ASSERT_EQ(catalog[0].files.size(), 2u);
  EXPECT_EQ(catalog[0].files[0], MLXWhisperModelFile("config.json", 341, ""));
  // The last argument is the name on the hub: the file is fetched as model.safetensors but stored
  // as weights.safetensors. The second entry uses one name for both.
  EXPECT_EQ(catalog[0].files[1], MLXWhisperModelFile("weights.safetensors", 863659156, "", "model.safetensors"));
  EXPECT_EQ(catalog[1].id, ModelCatalog::legacyFP16ModelID);
  EXPECT_EQ(catalog[1].revision, "a4aaeec0636e6fef84abdcbe3544cb2bf7e9f6fb");
  EXPECT_EQ(catalog[1].files[0].size, 268);
  EXPECT_EQ(catalog[1].files[1].size, 1613977612);
  EXPECT_EQ(catalog[1].files[1].remoteName, "weights.safetensors");
  for (const auto& entry : catalog) {
    EXPECT_FALSE(entry.carriesDigests()) << "the pinned revision's listing supplies them";
    EXPECT_TRUE(ModelCatalog::isLowercaseHex(entry.revision, 40));
  }
  // The lookup is static, so it does not depend on a manager's catalogOverride. An unknown id
  // gives an empty optional.
  EXPECT_EQ(MLXWhisperModelManager::info("mlx-community/whisper-large-v3-turbo")->title, "Whisper Large v3 Turbo, fp16");
  EXPECT_FALSE(MLXWhisperModelManager::info("mlx-community/other").has_value());
}

// Two dots inside a name are accepted; a leading dot, a separator of either kind or a NUL is not.
// The NUL case passes its length, 3, or the string would end after "a".
TEST(ModelCatalogTest, SafeNames) {
  for (const char* safe : {"config.json", "a", "weights.safetensors", "x..y"}) {
    EXPECT_TRUE(ModelCatalog::isSafeComponent(safe)) << safe;
  }
  for (const std::string& unsafe : {std::string(), std::string("."), std::string(".."), std::string(".hidden"),
                                    std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(ModelCatalog::isSafeComponent(unsafe)) << unsafe;
  }
  TempFolder temp;
  // The folder is normalised before the name is joined to it: m/../m becomes m.
  EXPECT_EQ(ModelFiles::safeTarget("config.json", temp.path() / "m" / ".." / "m"), temp.path() / "m" / "config.json");
  EXPECT_THROW(ModelFiles::safeTarget("../config.json", temp.path()), MLXWhisperModelError);
}

// A slash within a segment turns into %2F, so one segment cannot add a path level. A slash at the
// end of the base is not doubled, and a path already in the base, such as /mirror, is kept.
TEST(ModelCatalogTest, HubURLsArePercentEncodedSegments) {
  EXPECT_EQ(ModelURL::appendingSegments("https://hub.example/", {"own er", "name", "resolve", "rev", "a+b?.json"}),
            "https://hub.example/own%20er/name/resolve/rev/a%2Bb%3F.json");
  EXPECT_EQ(ModelURL::appendingSegments("https://hub.example/mirror", {"a/b"}), "https://hub.example/mirror/a%2Fb");
  EXPECT_EQ(HubListing::url("https://hub.example", "owner/name", "abc"),
            "https://hub.example/api/models/owner/name/tree/abc");
  // The way back: the query is dropped and %20 becomes a space again.
  EXPECT_EQ(ModelURL::lastPathComponent("https://hub.example/x/resolve/r/model%20file.safetensors?download=1"),
            "model file.safetensors");
}

// Users read these texts, so they are compared whole. A status error shows just the last part of
// its address, an invalid response shows all of it, and the byte count of a space error stays out
// of the text.
TEST(ModelCatalogTest, ErrorDescriptions) {
  EXPECT_STREQ(MLXWhisperModelError::modelNotFound("a/b").what(), "Модель a/b не найдена на Hugging Face.");
  EXPECT_STREQ(MLXWhisperModelError::httpStatus(404, "https://hub.example/a/b/resolve/r/model.safetensors").what(),
               "HTTP 404 при загрузке model.safetensors.");
  EXPECT_STREQ(MLXWhisperModelError::invalidResponse("https://hub.example/x").what(),
               "Некорректный ответ сервера для https://hub.example/x.");
  EXPECT_STREQ(MLXWhisperModelError::integrityCheckFailed("config.json").what(),
               "Файл config.json не прошёл проверку целостности.");
  EXPECT_STREQ(MLXWhisperModelError::notEnoughSpace(12).what(), "Недостаточно места на диске для модели.");
  EXPECT_STREQ(MLXWhisperModelError::unsafePath("../x").what(), "Недопустимый путь файла модели: ../x.");
  EXPECT_STREQ(MLXWhisperModelError::cancelled().what(), "Загрузка отменена.");
  EXPECT_EQ(*MLXWhisperModelError::unsafePath("x").caseName(), "unsafePath");
}

// A git blob id covers a header as well as the contents: for "abc" the hash runs over "blob 3", a
// NUL and then the three bytes. It therefore differs from a plain SHA-1 of the file.
TEST(ModelCatalogTest, FileDigestsMatchKnownValues) {
  TempFolder temp;
  writeText(temp / "empty", "");
  writeText(temp / "abc", "abc");
  EXPECT_EQ(ModelFiles::sha256(temp / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ModelFiles::sha256(temp / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // `git hash-object` of an empty file and of "abc".
  EXPECT_EQ(ModelFiles::gitBlobSHA1(temp / "empty"), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(ModelFiles::gitBlobSHA1(temp / "abc"), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
  // A file that cannot be opened throws, so it cannot be mistaken for an empty one, which has a
  // digest of its own.
  EXPECT_THROW(ModelFiles::sha256(temp / "absent"), std::system_error);
}

}  // namespace
}  // namespace tovik::testing
