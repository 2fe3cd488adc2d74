// The hub's file listing decides which digests a downloaded model must match. Whatever the
// bytes, parsing either fails closed (an unreadable listing, or a file whose check it cannot
// pass) or answers one well-formed digest per file of the entry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "speech/models/HubListing.h"
#include "speech/models/MLXWhisperModelError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tovik::MLXWhisperModelInfo entry{
      "owner/model", "", 0, "", "0123456789abcdef0123456789abcdef01234567",
      {tovik::MLXWhisperModelFile("config.json", 3, ""),
       tovik::MLXWhisperModelFile("weights.safetensors", 16, "", "model.safetensors")}};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto digests = tovik::HubListing::parse(bytes, entry, "https://hub.example/listing");
    if (digests.size() != entry.files.size()) std::abort();
    for (const auto& digest : digests) {
      const std::size_t length = digest.kind == tovik::ExpectedDigest::Kind::sha256 ? 64 : 40;
      if (!tovik::ModelCatalog::isLowercaseHex(digest.hex, length)) std::abort();
    }
  } catch (const tovik::MLXWhisperModelError& error) {
    if (error.kind() != tovik::MLXWhisperModelError::Case::integrityCheckFailed &&
        error.kind() != tovik::MLXWhisperModelError::Case::invalidResponse) {
      std::abort();
    }
  }
  return 0;
}
