/*
 * Checks how byte counts become short localised text, in steps of 1000 for files and of 1024 for
 * memory. Both tests walk a table that pairs a count and a locale with the exact string expected,
 * so a further case needs only a new row.
 */
#include "core/text/ByteCountFormat.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ByteCountFormat, FileStyleTable) {
  struct Case {
    std::int64_t bytes;
    const char* locale;
    const char* expected;
  };
  // The digits after the point depend on the unit: none for kB, at most one for MB, at most two
  // from GB up, with trailing zeros dropped. So 1'250'000 is 1.25 MB and gives 1.3, while
  // 999'960'000 would round to 1000.0 MB and moves on to 1 GB.
  const Case cases[] = {
      {0, "en", "0 bytes"},
      {1, "en", "1 byte"},
      {999, "en", "999 bytes"},
      {1, "ru", "1 байт"},
      {3, "ru", "3 байта"},
      {5, "ru", "5 байт"},
      {22, "ru", "22 байта"},
      {1'000, "en", "1 kB"},
      {1'499, "en", "1 kB"},
      {1'500, "en", "2 kB"},
      {999'499, "en", "999 kB"},
      {999'500, "en", "1 MB"},  // rounds into the next unit
      {1'250'000, "en", "1.3 MB"},
      {864'000'000, "ru", "864 МБ"},
      {999'960'000, "en", "1 GB"},
      {1'620'000'000, "ru", "1,62 ГБ"},
      {1'620'000'000, "en", "1.62 GB"},
      {2'000'000'000, "en", "2 GB"},
      {1'234'567'890'123, "en", "1.23 TB"},
      {1'500, "ru", "2 КБ"},
      {1'620'000'000, "de", "1,62 GB"},
      {-1'500'000, "en", "-1.5 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " " + c.locale);
    EXPECT_EQ(ByteCountFormat::file(c.bytes, c.locale), c.expected);
  }
}

TEST(ByteCountFormat, MemoryStyleCountsIn1024s) {
  struct Case {
    std::int64_t bytes;
    const char* locale;
    const char* expected;
  };
  // 16'497'000'000 / 1024³ is about 15.364, hence 15,36.
  const Case cases[] = {
      {17'179'869'184, "ru", "16 ГБ"},  // 16 GiB
      {17'179'869'184, "en", "16 GB"},
      {8'589'934'592, "en", "8 GB"},
      {16'497'000'000, "ru", "15,36 ГБ"},  // what a machine with 16 GB installed reports
      {1'536, "en", "2 KB"},
      {1'024, "ru", "1 КБ"},
      {1'000, "en", "1 KB"},  // rounds to 1000 bytes: the next unit
      {1'048'064, "en", "1 MB"},  // 1023.5 KiB rounds into the next unit
      {1'572'864, "en", "1.5 MB"},
      {3, "ru", "3 байта"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " " + c.locale);
    EXPECT_EQ(ByteCountFormat::memory(c.bytes, c.locale), c.expected);
  }
}

}  // namespace
}  // namespace tovik
