#pragma once

#include "core/reporting/ArchivePacker.h"

namespace tovik {

// The archive packer on libzip: deflated entries with UTF-8 names, each file's Unix mode kept
// in the entry. The archive is created 0600 before libzip writes into it, so its contents are
// never readable by others, not even while it is being written.
class LibzipPacker final : public ArchivePacker {
 public:
  void pack(const std::filesystem::path& folder, const std::filesystem::path& archive) const override;
};

}  // namespace tovik
