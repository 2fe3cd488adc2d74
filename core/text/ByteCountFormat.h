#pragma once

#include <cstdint>
#include <string>

namespace tovik::ByteCountFormat {

// A byte count as file sizes are shown to the user: 1000-based units (bytes, kB, MB, GB, TB,
// PB), whole numbers up to kB, one decimal for MB, two from GB, trailing zeros dropped; a count
// that rounds up to 1000 of a unit moves to the next ("1 MB", not "1000 kB"). Numbers follow
// the locale ("1,62 ГБ" in Russian, "1.62 GB" in English); unit names are Russian for a Russian
// locale and English otherwise. `localeTag` is an ICU locale name such as "ru" or "en_GB".
std::string file(std::int64_t bytes, const std::string& localeTag);

// A byte count as memory sizes are shown: the same rules on 1024-based units (KB, MB, GB, …),
// so 16 GiB of memory reads "16 ГБ" / "16 GB".
std::string memory(std::int64_t bytes, const std::string& localeTag);

}  // namespace tovik::ByteCountFormat
