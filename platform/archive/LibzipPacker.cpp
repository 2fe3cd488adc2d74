/*
 * Packs the regular files directly inside one folder into a new zip archive, under a single
 * top-level directory named after the folder. The target is created exclusively, then libzip
 * collects the entries and writes them when the archive is closed. Until that succeeds, a guard
 * object discards the archive and removes its file on any exception.
 */
#include "platform/archive/LibzipPacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/error/Error.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// `error` stays its owner's.
[[noreturn]] void fail(zip_error_t* error, const std::string& what) {
  // The message is copied into the exception before unwinding destroys the archive that owns the
  // error.
  throw Error::platform("libzip", zip_error_code_zip(error), what + ": " + zip_error_strerror(error));
}

// Closes (discarding) an archive that was not finished, and removes its file.
struct OpenArchive {
  zip_t* archive = nullptr;
  fs::path path;
  ~OpenArchive() {
    if (!archive) return;
    zip_discard(archive);
    ::unlink(path.c_str());
  }
};

std::vector<std::string> regularFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // is_regular_file follows links, so symlinks need their own test to be left out.
    if (entry.is_regular_file() && !entry.is_symlink()) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting makes the entry order repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void LibzipPacker::pack(const fs::path& folder, const fs::path& archivePath) const {
  const std::vector<std::string> names = regularFiles(folder);
  const std::string prefix = folder.filename().string() + "/";

  // Created here with 0600, so that libzip's temporary file takes the same mode.
  int fd = ::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL makes an existing file an error. The guard does not exist yet, so that file is not
  // removed.
  if (fd < 0) throw fs::filesystem_error("Cannot create the archive", archivePath, std::error_code(errno, std::system_category()));
  ::close(fd);

  OpenArchive open{nullptr, archivePath};
  int status = 0;
  open.archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &status);
  // The guard does nothing while its archive is null, so the file created above is removed by
  // hand.
  if (!open.archive) {
    ::unlink(archivePath.c_str());
    zip_error_t error;
    zip_error_init_with_code(&error, status);
    std::string description = std::string("Cannot open the archive: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Error::platform("libzip", status, description);
  }
  zip_int64_t folderEntry = zip_dir_add(open.archive, prefix.substr(0, prefix.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
  if (folderEntry < 0) fail(zip_get_error(open.archive), "Cannot add the folder");
  // Unix modes sit in the upper 16 bits: S_IFDIR | 0700 is 0x41C0, stored as 0x41C00000.
  zip_file_set_external_attributes(open.archive, static_cast<zip_uint64_t>(folderEntry), 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(S_IFDIR | 0700) << 16);
  for (const std::string& name : names) {
    const fs::path file = folder / name;
    // The file's data is read at zip_close, so the files must stay in place until then.
    zip_source_t* source = zip_source_file(open.archive, file.c_str(), 0, -1);
    if (!source) fail(zip_get_error(open.archive), "Cannot read " + name);
    zip_int64_t entry = zip_file_add(open.archive, (prefix + name).c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (entry < 0) {
      // A successful zip_file_add takes over the source; after a failure it is still ours to free.
      zip_source_free(source);
      fail(zip_get_error(open.archive), "Cannot add " + name);
    }
    zip_file_set_external_attributes(open.archive, static_cast<zip_uint64_t>(entry), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFREG | 0600) << 16);
  }
  if (zip_close(open.archive) != 0) fail(zip_get_error(open.archive), "Cannot write the archive");
  // A successful zip_close has freed the handle. Clearing it stops the guard from discarding it
  // again and deleting the finished archive.
  open.archive = nullptr;
  if (::chmod(archivePath.c_str(), 0600) != 0) {
    throw fs::filesystem_error("Cannot protect the archive", archivePath, std::error_code(errno, std::system_category()));
  }
}

}  // namespace tovik
