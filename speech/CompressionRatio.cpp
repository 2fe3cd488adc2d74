/*
 * Compresses the text in memory and divides the sizes: 300 bytes packed into 100 give 3.
 */
#include "speech/CompressionRatio.h"

#include <zlib.h>

#include <vector>

namespace tovik::speech {

float compressionRatio(std::string_view text) {
  if (text.empty()) return 0;
  const auto n = static_cast<uLong>(text.size());
  // The worst-case size, so text that grows when compressed still fits.
  std::vector<Bytef> buffer(compressBound(n));
  uLongf length = static_cast<uLongf>(buffer.size());
  const int status = compress2(buffer.data(), &length, reinterpret_cast<const Bytef*>(text.data()), n,
                               Z_DEFAULT_COMPRESSION);
  if (status != Z_OK || length == 0) return 0;
  return static_cast<float>(n) / static_cast<float>(length);
}

}  // namespace tovik::speech
