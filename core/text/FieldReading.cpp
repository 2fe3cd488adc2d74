/*
 * Splits a field into words and stores each word's key and hash at the word's own index, in
 * buffers clear() leaves allocated.
 */
#include "core/text/FieldReading.h"

#include <functional>

namespace tovik {

void FieldReading::read(std::string_view fieldText) {
  words_.read(fieldText);
  hashes_.clear();
  keys_.clear();
  hashes_.reserve(words_.size());
  keys_.reserve(words_.size());
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const std::string_view key = words_.key(i);
    hashes_.push_back(std::hash<std::string_view>{}(key));
    keys_.push_back(key);
  }
}

}  // namespace tovik
