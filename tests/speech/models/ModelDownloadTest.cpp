/*
 * Runs whole model downloads against a loopback HTTPS server and checks what ends up on disk, in
 * the marker, in the progress reports and in the server's request log. The fixture spawns a
 * download as a task, runs the executor until it is done and hands back an Outcome with the folder
 * or the error. Helpers then unpack that error, because a failure is held as an exception pointer.
 * The first fixture has digests in its catalogue entry; the second has none and takes them from
 * the hub's listing, which must be fetched and accepted before any model file is. Each test
 * prepares the server's answers before starting a download, and clears them between runs when it
 * needs fresh counts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <regex>
#include <thread>

#include "core/error/Error.h"
#include "core/error/ErrorCode.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/ModelDownloadFailure.h"
#include "tests/speech/models/ModelFixture.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;
using Case = MLXWhisperModelError::Case;

// Rethrows the stored exception, the one way to get its type back. A null pointer or another type
// gives an empty result; the error is returned as a copy that outlives the handler.
std::optional<MLXWhisperModelError> modelError(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const MLXWhisperModelError& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

// Gives 0 for no error, an error of another type or a code from another domain.
std::int64_t urlCode(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Error& e) {
    // The domain is compared first because numbers from different domains can coincide. An error
    // may also carry no platform code at all.
    if (e.platformCode() && e.platformCode()->domain == ErrorCode::urlDomain) return e.platformCode()->code;
  } catch (...) {
  }
  return 0;
}

// The dotted code of the failure a download's error is sorted into; "none" for no failure.
std::string failureCode(const std::exception_ptr& error) {
  const std::optional<ModelDownloadFailure> failure = ModelDownloadFailure::classify(error);
  return failure ? failure->code() : "none";
}

// The text a model error carries: a file name or an address, depending on its kind. The fallback
// text cannot equal either, so a comparison with it fails and shows why.
std::string modelErrorValue(const std::exception_ptr& error) {
  const std::optional<MLXWhisperModelError> found = modelError(error);
  return found ? found->value() : "(no model error)";
}

using ModelDownloadTest = ModelFixture;

TEST_F(ModelDownloadTest, FetchesEveryFileVerifiesItAndWritesTheMarkerLast) {
  serveModel();
  const Outcome outcome = download();
  ASSERT_FALSE(outcome.error) << ErrorCode::code(outcome.error);
  EXPECT_EQ(outcome.folder, folder());
  EXPECT_EQ(readText(folder() / "config.json"), config);
  EXPECT_EQ(readText(folder() / "weights.safetensors"), weights);
  EXPECT_TRUE(manager.isInstalled(id));
  EXPECT_TRUE(filesStartingWith(folder(), "weights.safetensors.download").empty());

  // Two requests, in catalogue order, and none for a listing, since the entry already has its
  // digests. The second asks for model.safetensors, while the file on disk is weights.safetensors.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, filePath("config.json"));
  EXPECT_EQ(requests[1].target, filePath("model.safetensors"));
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("User-Agent"), "Tovik");
    EXPECT_FALSE(request.header("Cookie").has_value());
  }

  // The marker lists files by their local names, the same ones the digests are keyed by.
  const nlohmann::json marker = nlohmann::json::parse(readText(folder() / ".tovik-model.json"));
  EXPECT_EQ(marker["id"], id);
  EXPECT_EQ(marker["revision"], revision);
  EXPECT_EQ(marker["files"], nlohmann::json({"config.json", "weights.safetensors"}));
  EXPECT_EQ(marker["sha256"]["config.json"], sha256Of(config, temp));
  EXPECT_EQ(marker["sha256"]["weights.safetensors"], sha256Of(weights, temp));
  EXPECT_TRUE(std::regex_match(marker["downloadedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // Each file's identity as its digest was verified: a later change of any is hashed before use.
  for (const char* name : {"config.json", "weights.safetensors"}) {
    // Read after the download has finished, so it must match what the marker recorded. A step that
    // touched, moved or rewrote a file after its identity was taken could make the two differ and
    // cause needless hashing later.
    const std::optional<ModelIntegrity::FileIdentity> now = ModelIntegrity::identityOf(folder() / name);
    ASSERT_TRUE(now);
    EXPECT_EQ(marker["checked"][name],
              nlohmann::json({{"size", now->size}, {"modifiedNs", now->modifiedNs},
                              {"statusChangedNs", now->statusChangedNs}, {"inode", now->inode}, {"device", now->device}}))
        << name;
  }
  EXPECT_EQ(marker.size(), 6u) << "no keys beyond id, revision, downloadedAt, files, sha256 and checked";

  // One fraction for the whole model: from 0 to 1, never backwards, never above 1; the second
  // file's reports start from the first file's share.
  const std::vector<double> seen = progressSeen();
  // At least the start, the end of the first file and the end of the whole.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 1.0);
  // The first file's part of all bytes. With 100 bytes of config and 900 of weights it would be
  // 0.1, and the second file's reports would run from there to 1.
  const double configShare = static_cast<double>(config.size()) / static_cast<double>(config.size() + weights.size());
  bool sawSecondFile = false;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_LE(seen[i], 1.0);
    EXPECT_GE(seen[i], seen[i - 1]);
    if (seen[i] > configShare) sawSecondFile = true;
  }
  EXPECT_TRUE(sawSecondFile);
  // Looks for the exact quotient, so the manager has to report the first file's end as config
  // bytes over total bytes; an approximate value would not be found.
  EXPECT_NE(std::find(seen.begin(), seen.end(), configShare), seen.end())
      << "the first file's final size is reported";
}

TEST_F(ModelDownloadTest, AnInstalledModelCompletesAtOnceWithoutARequest) {
  serveModel();
  ASSERT_FALSE(download().error);
  // Drops the first run's requests and reports, so what follows belongs to the second run alone.
  server.clear();
  progress.clear();
  const Outcome again = download();
  EXPECT_FALSE(again.error);
  // A single 1.0 without a leading 0.0: nothing was checked file by file or transferred.
  EXPECT_EQ(progressSeen(), std::vector<double>({1.0}));
  EXPECT_TRUE(server.requests().empty());
}

// An installed file whose status changed since its digest was verified is hashed again before
// use, and only then: written in place with other bytes of the same size, it is the changed
// file (and stays unchecked); touched, or replaced by a copy of itself, it is intact and its new
// identity is recorded, so the next load reads its status only. A marker of an older install,
// without identities, has every file hashed once. A stop ends a digest under way.
TEST_F(ModelDownloadTest, AFileChangedSinceItsInstallIsHashedAgainBeforeUseAndOnlyThen) {
  serveModel();
  ASSERT_FALSE(download().error);
  const fs::path file = folder() / "weights.safetensors";
  const auto names = [](const std::vector<ModelIntegrity::Unchecked>& files) {
    std::vector<std::string> listed;
    for (const auto& f : files) listed.push_back(f.name);
    return listed;
  };
  // Takes the list of unchecked files first and hashes just those. The result is the name of a
  // changed file, or "intact" when none is found.
  const auto check = [&]() -> std::string {
    const auto files = manager.uncheckedFiles(id);
    return manager.changedFile(id, files, {}).value_or("intact");
  };
  const std::vector<std::string> none, weightsOnly = {"weights.safetensors"};
  EXPECT_EQ(names(manager.uncheckedFiles(id)), none) << "as installed: nothing to hash";

  // One change to the folder with the files it should make suspect, the verdict after hashing
  // them, and the files still suspect afterwards.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> unchecked;
    std::string verdict;
    std::vector<std::string> after;
  };
  // Sets access and modification time alike. On a POSIX system this also updates the status change
  // time, so the recorded identity no longer fits although the bytes are the same.
  const auto setTime = [&](std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Has the length of the weights, so a check of sizes alone would miss the change.
  std::string zeroed(weights.size(), '\0');
  // The steps build on one another in one folder: the second leaves zeros in the file, and the
  // third has to restore it before the fourth can copy it.
  const Step steps[] = {
      {"touched", [&] { setTime(1700000000); }, weightsOnly, "intact", none},
      {"written in place with zeros, same size",
       [&] { std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << zeroed; }, weightsOnly,
       "weights.safetensors", weightsOnly},
      {"written back as installed", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << weights; },
       weightsOnly, "intact", none},
      {"replaced by a copy of itself with its time", [&] {
         // The copy holds the same bytes in another inode, and the rename puts it in the file's
         // place. The identity differs while the digest still matches.
         const fs::path copy = folder() / "copy";
         fs::copy_file(file, copy);
         fs::rename(copy, file);
         setTime(1700000000);
       }, weightsOnly, "intact", none},
      {"an older install's marker", [&] {
         // Removes the identities but keeps the digests, so there is still something to compare
         // both files with.
         nlohmann::json marker = nlohmann::json::parse(readText(folder() / ".tovik-model.json"));
         marker.erase("checked");
         writeText(folder() / ".tovik-model.json", marker.dump());
       }, {"config.json", "weights.safetensors"}, "intact", none},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The order matters: the list is read before the check, which may record new identities, and
    // again after it to see whether it did.
    step.change();
    EXPECT_EQ(names(manager.uncheckedFiles(id)), step.unchecked);
    EXPECT_EQ(check(), step.verdict);
    EXPECT_EQ(names(manager.uncheckedFiles(id)), step.after);
  }

  // Makes the weights suspect again; with nothing left to hash, the stop below would have no work
  // to interrupt.
  setTime(1600000000);
  std::stop_source stop;
  // Requested before the call, so the outcome does not depend on how fast the file is hashed.
  stop.request_stop();
  EXPECT_THROW(manager.changedFile(id, manager.uncheckedFiles(id), stop.get_token()), CancellationError);
  EXPECT_EQ(names(manager.uncheckedFiles(id)), weightsOnly) << "a stopped check records nothing";
}

// The server is given no answers at all: the files on disk are matched with the catalogue's
// digests, and a fetch would fail the test.
TEST_F(ModelDownloadTest, IntactFilesWithoutMarkerAreKeptAndOnlyTheMarkerIsWritten) {
  writeText(folder() / "config.json", config);
  writeText(folder() / "weights.safetensors", weights);
  const Outcome outcome = download();
  EXPECT_FALSE(outcome.error);
  // Starts at 0, unlike a model that already has its marker, and goes straight to 1 with no
  // transfer in between.
  EXPECT_EQ(progressSeen(), std::vector<double>({0.0, 1.0}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::exists(folder() / ".tovik-model.json"));
  EXPECT_TRUE(manager.isInstalled(id));
}

TEST_F(ModelDownloadTest, ADamagedCopyOfTheRightSizeIsFetchedAgainAndReplaced) {
  writeText(folder() / "config.json", config);
  std::string damaged = weights;
  // Flips one bit and leaves the length alone, so only the digest can reveal the damage.
  damaged[100] ^= 1;
  writeText(folder() / "weights.safetensors", damaged);
  serveModel();
  EXPECT_FALSE(download().error);
  // The intact config is kept; just the damaged file is fetched.
  EXPECT_EQ(server.requestCount(filePath("config.json")), 0u);
  EXPECT_EQ(readText(folder() / "weights.safetensors"), weights);
}

// Every way the weights can arrive wrong: nothing of them is installed, no partial file and
// no marker remain, and an older copy of the target is left as it was.
TEST_F(ModelDownloadTest, AWeightsFileThatArrivesWrongInstallsNothing) {
  // One faulty answer for the weights and the error it must lead to. What must hold on disk is the
  // same for all rows and is checked in the loop.
  struct Row {
    std::string name;
    ScriptedResponse response;
    std::function<void(const Outcome&)> check;
  };
  std::string wrongBytes = weights;
  // Changes one byte and keeps the length, the case that a size check cannot catch.
  wrongBytes[2999] ^= 0x55;
  ScriptedResponse cut = ScriptedResponse::text(200, weights);
  // The connection closes after 1500 bytes, short of the announced length, so this ends as a
  // network error and not as a failed digest.
  cut.cutAfter = 1500;
  ScriptedResponse tooLong = ScriptedResponse::text(200, weights + "x");
  // The error names the local file, weights.safetensors, although it was requested under another
  // name.
  const auto integrity = [](const Outcome& outcome) {
    const auto error = modelError(outcome.error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Case::integrityCheckFailed);
    EXPECT_EQ(error->value(), "weights.safetensors");
  };
  std::vector<Row> rows;
  rows.push_back({"one byte short", ScriptedResponse::text(200, weights.substr(1)), integrity});
  rows.push_back({"one byte long", tooLong, integrity});
  rows.push_back({"right size, wrong bytes", ScriptedResponse::text(200, wrongBytes), integrity});
  rows.push_back({"cut mid-body", cut, [](const Outcome& outcome) { EXPECT_EQ(urlCode(outcome.error), -1005); }});
  rows.push_back({"redirect to http",
                  ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/plain"),
                  [](const Outcome& outcome) { EXPECT_EQ(urlCode(outcome.error), -1022); }});
  // Here the error carries the full address with the remote name, while the text shown to the user
  // ends in the file name alone.
  rows.push_back({"status 404", ScriptedResponse::text(404, "Entry not found"), [this](const Outcome& outcome) {
                    const auto error = modelError(outcome.error);
                    ASSERT_TRUE(error.has_value());
                    EXPECT_EQ(error->kind(), Case::httpStatus);
                    EXPECT_EQ(error->status(), 404);
                    EXPECT_EQ(error->value(), server.url(filePath("model.safetensors")));
                    const std::string text = error->description();
                    // The file name with its full stop is 18 characters: 17 for model.safetensors
                    // and one more.
                    EXPECT_EQ(text.substr(text.size() - 18), "model.safetensors.");
                  }});

  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.clear();
    fs::remove_all(folder());
    // An old copy of the wrong size forces a fetch and would show at once if a bad download were
    // written straight over it.
    writeText(folder() / "weights.safetensors", "an older, damaged copy");
    server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
    server.serve(filePath("model.safetensors"), row.response);
    const Outcome outcome = download();
    row.check(outcome);
    EXPECT_EQ(readText(folder() / "weights.safetensors"), "an older, damaged copy");
    EXPECT_FALSE(fs::exists(folder() / "weights.safetensors.download"));
    EXPECT_FALSE(fs::exists(folder() / ".tovik-model.json"));
    EXPECT_FALSE(manager.isInstalled(id));
    // The config is fetched and verified before the weights fail, and a later attempt can use it
    // again.
    EXPECT_EQ(readText(folder() / "config.json"), config) << "the verified first file stays";
  }
}

// The address the weights come from has no bearing on their name: they are still stored and
// verified as the catalogue's file.
TEST_F(ModelDownloadTest, ARedirectToAnotherHttpsPathIsFollowed) {
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  server.serve(filePath("model.safetensors"), ScriptedResponse::redirect(server.url("/cdn/blob/1")));
  server.serve("/cdn/blob/1", ScriptedResponse::text(200, weights));
  EXPECT_FALSE(download().error);
  EXPECT_EQ(readText(folder() / "weights.safetensors"), weights);
  EXPECT_EQ(server.requestCount("/cdn/blob/1"), 1u);
}

TEST_F(ModelDownloadTest, FreeSpaceMustCoverTheMissingBytesWithAFivePercentMargin) {
  serveModel();
  writeText(folder() / "weights.safetensors", weights);  // only config.json is missing
  // The weights are already there and intact, so the config's bytes are all that is missing.
  const std::int64_t total = static_cast<std::int64_t>(config.size());

  // One byte below the limit. The margin is a twentieth in whole numbers: 100 missing bytes would
  // need 105 free, so 104 is refused.
  space = total + total / 20 - 1;
  const Outcome refused = download();
  const auto error = modelError(refused.error);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), Case::notEnoughSpace);
  EXPECT_EQ(error->bytes(), total) << "the missing bytes, not the margin";
  EXPECT_EQ(fileRequests(), 0u);

  // Exactly the limit is enough, so the comparison must not demand more than the margin.
  space = total + total / 20;
  EXPECT_FALSE(download().error);
  EXPECT_EQ(server.requestCount(filePath("config.json")), 1u);

  fs::remove_all(folder());
  space = std::nullopt;  // unreadable: no check
  EXPECT_FALSE(download().error);
}

TEST_F(ModelDownloadTest, CancellingInTheSecondFileKeepsTheFirstAndARerunFetchesOnlyTheSecond) {
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  ScriptedResponse stalled = ScriptedResponse::text(200, weights);
  // The server sends 1000 bytes and then holds the connection open, so the download cannot finish
  // before the cancellation takes effect.
  stalled.stallAfter = 1000;
  server.serve(filePath("model.safetensors"), stalled);

  Outcome outcome;
  // Captured by reference below, because the handle is filled in only when spawn returns, after
  // the callback has been made.
  TaskHandle handle;
  const double configShare = static_cast<double>(config.size()) / static_cast<double>(config.size() + weights.size());
  MLXWhisperModelManager::Progress cancelInSecondFile = [&](double fraction) {
    // Strictly greater: the report at the end of the first file equals the share and must not
    // cancel, or the second file would not have been started.
    if (fraction > configShare) handle.cancel();
  };
  handle = scope.spawn(collect(manager.download(id, cancelInSecondFile), &outcome));
  // The time limit keeps a cancellation that has no effect from hanging the test on the stalled
  // answer.
  ASSERT_TRUE(executor.runUntil([&] { return outcome.done; }, std::chrono::seconds(30)));
  EXPECT_TRUE(isCancellation(outcome.error)) << ErrorCode::code(outcome.error);
  EXPECT_EQ(readText(folder() / "config.json"), config);
  EXPECT_FALSE(fs::exists(folder() / "weights.safetensors"));
  EXPECT_FALSE(fs::exists(folder() / "weights.safetensors.download"));
  EXPECT_FALSE(fs::exists(folder() / ".tovik-model.json"));

  // Replaces the stalled answer with a complete one and resets the counts for the second run.
  server.clear();
  serveModel();
  EXPECT_FALSE(download().error);
  EXPECT_EQ(server.requestCount(filePath("config.json")), 0u);
  EXPECT_EQ(server.requestCount(filePath("model.safetensors")), 1u);
  EXPECT_TRUE(manager.isInstalled(id));
}

TEST_F(ModelDownloadTest, ACancelledTaskStartsNoTransfer) {
  serveModel();
  Outcome outcome;
  TaskHandle handle = scope.spawn(collect(manager.download(id, recorder()), &outcome));
  // Comes before the executor is run below, so the task finds itself cancelled before it has
  // started a transfer.
  handle.cancel();
  ASSERT_TRUE(executor.runUntil([&] { return outcome.done; }));
  EXPECT_TRUE(isCancellation(outcome.error));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelDownloadTest, TwoDownloadsOfOneModelFetchItOnce) {
  serveModel();
  Outcome first;
  Outcome second;
  // Both tasks are pending before the executor runs, so they compete for the same folder. Without
  // coordination there could be four file requests, two for each task.
  scope.spawn(collect(manager.download(id, {}), &first));
  scope.spawn(collect(manager.download(id, {}), &second));
  ASSERT_TRUE(executor.runUntil([&] { return first.done && second.done; }, std::chrono::seconds(30)));
  EXPECT_FALSE(first.error);
  EXPECT_FALSE(second.error);
  EXPECT_EQ(fileRequests(), 2u) << "the second waited, then found the model installed";
}

TEST_F(ModelDownloadTest, UnknownModelsAndUnsafeFileNamesAreRefusedBeforeAnyRequest) {
  Outcome outcome;
  scope.spawn(collect(manager.download("someone/else", {}), &outcome));
  ASSERT_TRUE(executor.runUntil([&] { return outcome.done; }));
  ASSERT_TRUE(modelError(outcome.error).has_value());
  EXPECT_EQ(modelError(outcome.error)->kind(), Case::modelNotFound);

  // The bad name belongs to the second file, while the first is valid. As no request is made even
  // for the first, all names must be checked before the transfers begin.
  manager.catalogOverride[0].files[1].name = "../escape";
  const Outcome unsafe = download();
  ASSERT_TRUE(modelError(unsafe.error).has_value());
  EXPECT_EQ(modelError(unsafe.error)->kind(), Case::unsafePath);
  EXPECT_EQ(modelError(unsafe.error)->value(), "../escape");
  // Counts for both halves of the test, since the log was not cleared in between.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelDownloadTest, ACatalogueDigestThatIsMissingOrMalformedFailsClosed) {
  serveModel();
  const std::string good = sha256Of(weights, temp);
  std::string upper = good;
  upper[0] = 'A';
  // The four cases: empty, 63 characters, a capital letter, and 64 characters with "g", which is
  // not a hex digit. Each would have to be treated as no usable digest, not as a reason to skip
  // the check.
  for (const std::string& digest : {std::string(), good.substr(1), upper, good.substr(0, 63) + "g"}) {
    SCOPED_TRACE(digest);
    manager.catalogOverride = {entry(sha256Of(config, temp), digest)};
    const Outcome outcome = download();
    ASSERT_TRUE(modelError(outcome.error).has_value());
    EXPECT_EQ(modelError(outcome.error)->kind(), Case::integrityCheckFailed);
    EXPECT_EQ(modelError(outcome.error)->value(), "weights.safetensors");
    // The config has a valid digest and is still not fetched, so digests are examined before the
    // first file is.
    EXPECT_EQ(fileRequests(), 0u);
    EXPECT_FALSE(manager.isInstalled(id));
  }
}

// The built-in catalogue carries no digests: they come from the hub's listing of the pinned
// revision (LFS sha256 for the weights, the git blob id for config.json).
class HubListingDownloadTest : public ModelFixture {
 protected:
  // Empty digests for both files are what makes the download turn to the listing.
  HubListingDownloadTest() { manager.catalogOverride = {entry("", "")}; }

  // Tests edit this by position: index 1 is the config and index 2 the weights, so the order has
  // to stay.
  nlohmann::json listing() {
    // The folder entry is noise that has to be passed over. The weights have two ids: the outer
    // one differs from the LFS one, and it is the LFS one that holds the sha256 of the contents.
    return nlohmann::json::array({
        {{"type", "directory"}, {"oid", "1111111111111111111111111111111111111111"}, {"size", 0}, {"path", "docs"}},
        {{"type", "file"}, {"oid", gitBlobId(config)}, {"size", config.size()}, {"path", "config.json"}},
        {{"type", "file"},
         {"oid", "2222222222222222222222222222222222222222"},
         {"size", weights.size()},
         {"lfs", {{"oid", sha256Of(weights, temp)}, {"size", weights.size()}, {"pointerSize", 134}}},
         {"path", "model.safetensors"}},
    });
  }

  // Goes through a scratch file because the hash function takes a path. The file lies outside the
  // model's folder and is overwritten by each call.
  std::string gitBlobId(const std::string& bytes) {
    writeText(temp / "blob-scratch", bytes);
    return ModelFiles::gitBlobSHA1(temp / "blob-scratch");
  }
};

TEST_F(HubListingDownloadTest, ThePublishedDigestsVerifyTheFiles) {
  server.serve(listingPath(), ScriptedResponse::text(200, listing().dump()));
  serveModel();
  EXPECT_FALSE(download().error);
  EXPECT_TRUE(manager.isInstalled(id));
  const nlohmann::json marker = nlohmann::json::parse(readText(folder() / ".tovik-model.json"));
  EXPECT_EQ(marker["sha256"]["config.json"], sha256Of(config, temp)) << "computed after the blob id matched";
  EXPECT_EQ(marker["sha256"]["weights.safetensors"], sha256Of(weights, temp));
  // One listing serves both files.
  EXPECT_EQ(server.requestCount(listingPath()), 1u);
}

TEST_F(HubListingDownloadTest, AConfigWhoseBlobIdDiffersIsRefused) {
  nlohmann::json published = listing();
  // The id of the config with one space added: well formed, so it passes as an id, and the listed
  // size still fits. Just the comparison with the fetched bytes can fail.
  published[1]["oid"] = gitBlobId(config + " ");
  server.serve(listingPath(), ScriptedResponse::text(200, published.dump()));
  serveModel();
  const Outcome outcome = download();
  ASSERT_TRUE(modelError(outcome.error).has_value());
  EXPECT_EQ(modelError(outcome.error)->kind(), Case::integrityCheckFailed);
  EXPECT_EQ(modelError(outcome.error)->value(), "config.json");
  // The refused file must not be left under its final name.
  EXPECT_FALSE(fs::exists(folder() / "config.json"));
}

// A listing that names a file otherwise than the catalogue does fails that file's check; one
// that cannot be had or read is the server's failure, with its status when it answered one.
// Either way nothing is fetched.
TEST_F(HubListingDownloadTest, AListingThatCannotBeTrustedFailsClosedBeforeAnyFileIsFetched) {
  // A row either edits a good listing or replaces the answer with a fixed or generated body. The
  // expected failure decides which text the error must carry.
  struct Row {
    std::string name;
    std::function<void(nlohmann::json&)> edit;
    std::string body;  // used instead of the edited listing when not empty
    int status = 200;
    ModelDownloadFailure failure;
    std::string failedFile;  // for a failed check
    std::uint64_t generated = 0;  // a body of this many bytes instead
  };
  const auto checksum = ModelDownloadFailure::checksumMismatch();
  // The first five rows spoil the whole answer and count as the server's failure. The others leave
  // a readable list with one bad entry, which fails that file's check. The generated body has
  // 8388609 bytes, one more than 8 MiB.
  const std::vector<Row> rows = {
      {"a revision taken down", {}, "Not found", 404, ModelDownloadFailure::serverError(404), "", 0},
      {"a server failure", {}, "Internal error", 500, ModelDownloadFailure::serverError(500), "", 0},
      {"not JSON", {}, "<html>", 200, ModelDownloadFailure::serverError(0), "", 0},
      {"not a list", {}, R"({"files": []})", 200, ModelDownloadFailure::serverError(0), "", 0},
      {"past the size limit", {}, "", 200, ModelDownloadFailure::serverError(0), "", (8u << 20) + 1},
      {"lacks the weights", [](nlohmann::json& l) { l.erase(2); }, "", 200, checksum, "weights.safetensors", 0},
      {"weights listed as a folder", [](nlohmann::json& l) { l[2]["type"] = "directory"; }, "", 200, checksum,
       "weights.safetensors", 0},
      {"another size", [](nlohmann::json& l) { l[2]["size"] = 2999; }, "", 200, checksum, "weights.safetensors", 0},
      {"another LFS size", [](nlohmann::json& l) { l[2]["lfs"]["size"] = 2999; }, "", 200, checksum,
       "weights.safetensors", 0},
      {"short digest", [](nlohmann::json& l) { l[2]["lfs"]["oid"] = "abc"; }, "", 200, checksum,
       "weights.safetensors", 0},
      {"malformed blob id", [](nlohmann::json& l) { l[1]["oid"] = "XYZ"; }, "", 200, checksum, "config.json", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.clear();
    nlohmann::json published = listing();
    if (row.edit) row.edit(published);
    ScriptedResponse answer = ScriptedResponse::text(row.status, row.body.empty() ? published.dump() : row.body);
    // The body is produced piece by piece, so the server need not hold it in memory.
    if (row.generated > 0) {
      answer.generatedLength = row.generated;
      answer.generator = [](std::uint64_t, char* out, std::size_t count) { std::fill_n(out, count, ' '); };
    }
    server.serve(listingPath(), answer);
    // The files themselves are available and correct, so a count of zero shows that the download
    // declined to ask for them.
    serveModel();
    const Outcome outcome = download();
    EXPECT_EQ(failureCode(outcome.error), row.failure.code());
    // A failed check names the file; a server failure names the listing's address.
    EXPECT_EQ(modelErrorValue(outcome.error), row.failure == checksum ? row.failedFile : server.url(listingPath()));
    EXPECT_EQ(fileRequests(), 0u);
  }
}

// An error answer whose body does not end (a hub, proxy or captive portal gone wrong) fails the
// download with its status at once: the body is not read on. The server cuts the body after
// 512 MiB, so a client that reads on ends too, by another failure.
TEST_F(HubListingDownloadTest, AnErrorAnswerWithAnEndlessBodyFailsWithItsStatusAtOnce) {
  struct Row {
    std::string name;
    bool listingFails;  // else the weights file
  };
  for (const Row& row : {Row{"the listing", true}, Row{"a file", false}}) {
    SCOPED_TRACE(row.name);
    server.clear();
    fs::remove_all(folder());
    // Atomic and shared because the server's generator writes it while the test reads it, and the
    // generator's own copy of the pointer keeps the counter alive.
    auto served = std::make_shared<std::atomic<std::uint64_t>>(0);
    ScriptedResponse endless = ScriptedResponse::text(500, "");
    // Announces 1 TiB, far more than the cut on the next line lets through, so the end of the body
    // is not reached.
    endless.generatedLength = std::uint64_t{1} << 40;
    endless.cutAfter = std::uint64_t{512} << 20;
    endless.generator = [served](std::uint64_t offset, char* out, std::size_t count) {
      std::fill_n(out, count, 'e');
      // Records the furthest position produced so far, which bounds how much the client could have
      // read.
      served->store(offset + count);
    };
    // One of the two paths gets the endless answer and the other a good one, so the failure can be
    // traced to a single request.
    server.serve(listingPath(), row.listingFails ? endless : ScriptedResponse::text(200, listing().dump()));
    server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
    server.serve(filePath("model.safetensors"), row.listingFails ? ScriptedResponse::text(200, weights) : endless);
    const Outcome outcome = download();
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(failureCode(outcome.error), "download.serverError.500");
    EXPECT_EQ(modelErrorValue(outcome.error),
              server.url(row.listingFails ? listingPath() : filePath("model.safetensors")));
    // What the loopback socket buffers hold, at most; far below what the server would send.
    EXPECT_LT(served->load(), std::uint64_t{32} << 20);
    EXPECT_FALSE(fs::exists(folder() / "weights.safetensors.download"));
    // A failed listing stops everything before the files. When the weights fail, the config has
    // been fetched already, which makes two requests.
    EXPECT_EQ(fileRequests(), row.listingFails ? 0u : 2u);
  }
}

// The hub sends the listing or the weights on to its file store with a 302 whose body never
// ends, on a connection it keeps open: the redirect is followed as soon as its headers arrive,
// its body is not read on, and the download goes through with its progress.
TEST_F(HubListingDownloadTest, ARedirectWithAnEndlessBodyIsFollowedAtOnce) {
  for (const bool listingMoves : {true, false}) {
    SCOPED_TRACE(listingMoves ? "the listing" : "the weights");
    server.clear();
    progress.clear();
    // Removes the model installed by the first round; otherwise the second would finish at once
    // without a request.
    fs::remove_all(folder());
    const std::string moved = listingMoves ? listingPath() : filePath("model.safetensors");
    ScriptedResponse hop = ScriptedResponse::endless(302);
    // The redirect is complete once this header has arrived, so waiting for the body would gain
    // nothing and would not end.
    hop.headers.emplace_back("Location", server.url("/cdn/stored"));
    server.serve(listingPath(), listingMoves ? hop : ScriptedResponse::text(200, listing().dump()));
    server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
    server.serve(filePath("model.safetensors"), listingMoves ? ScriptedResponse::text(200, weights) : hop);
    // The stored copy has the content that the moved path would have given, so the digests still
    // match.
    server.serve("/cdn/stored", ScriptedResponse::text(200, listingMoves ? listing().dump() : weights));
    // A steady clock, so a change of the system time cannot distort the measured duration.
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = download();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.error) << ErrorCode::code(outcome.error);
    EXPECT_TRUE(manager.isInstalled(id));
    EXPECT_EQ(server.requestCount("/cdn/stored"), 1u);
    const std::vector<double> seen = progressSeen();
    // Guards against an empty list, where back would be undefined; no reports then count as 0 and
    // fail the comparison.
    EXPECT_EQ(seen.empty() ? 0.0 : seen.back(), 1.0) << "the progress reaches the end";
    // The two bounds complement each other: this one catches a client that reads the redirect's
    // body, and the next one a client that waits on it.
    EXPECT_LT(server.bodyBytesSent(moved), unreadBodyBound);
    EXPECT_LT(took, endlessAnswerDeadline);
  }
}

}  // namespace
}  // namespace tovik::testing
