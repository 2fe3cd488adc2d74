#pragma once

#include <string_view>

namespace tovik::speech {

// How repetitive a decoded text is: its UTF-8 length over its zlib-compressed length (zlib's
// default level). 0 for the empty text or when compression fails. A loop of one phrase gives
// well above 2.4; ordinary sentences stay below it.
float compressionRatio(std::string_view text);

}  // namespace tovik::speech
