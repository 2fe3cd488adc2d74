/*
 * Builds and takes apart model URLs as plain strings: one function encodes segments onto a base,
 * the other cuts out and decodes the last one.
 */
#include "speech/models/ModelURL.h"

#include "core/net/PercentEncoding.h"

namespace tovik::ModelURL {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Trailing slashes of the base go first, so "a/" and "a" both give "a/b%2Fc" for the segment
// "b/c".
std::string appendingSegments(const std::string& base, const std::vector<std::string>& segments) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  for (const std::string& segment : segments) url += '/' + percentEncoded(segment);
  return url;
}

std::string lastPathComponent(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  const std::string encoded = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands: "%41" becomes "A", while "%4"
    // and "%zz" stay unchanged.
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      const int high = hexValue(encoded[i + 1]);
      const int low = hexValue(encoded[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += encoded[i];
  }
  return decoded;
}

}  // namespace tovik::ModelURL
