#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>

namespace tovik::testing {

struct ZipEntry {
  std::string bytes;
  unsigned mode = 0;  // the Unix permission bits kept in the entry
};

// Every entry of an archive by name, read back through libzip; empty when it cannot be opened.
inline std::map<std::string, ZipEntry> readZip(const std::filesystem::path& file) {
  std::map<std::string, ZipEntry> entries;
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    ZipEntry entry;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    if (system == ZIP_OPSYS_UNIX) entry.mode = (attributes >> 16) & 07777;
    if (zip_file_t* content = zip_fopen_index(archive, index, 0)) {
      char buffer[8192];
      zip_int64_t read = 0;
      while ((read = zip_fread(content, buffer, sizeof buffer)) > 0) entry.bytes.append(buffer, static_cast<std::size_t>(read));
      zip_fclose(content);
    }
    entries[zip_get_name(archive, index, ZIP_FL_ENC_GUESS)] = entry;
  }
  zip_close(archive);
  return entries;
}

}  // namespace tovik::testing
