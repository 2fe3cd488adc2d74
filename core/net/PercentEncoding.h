#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Every byte of `text` other than the unreserved characters (letters, digits, "-", ".", "_",
// "~") and those listed in `keep` becomes "%" and two upper-case hex digits. UTF-8 text is
// encoded byte by byte, as URLs carry it.
std::string percentEncoded(std::string_view text, std::string_view keep = {});

}  // namespace tovik
