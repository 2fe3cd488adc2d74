#pragma once
// A fixed moment written as ISO 8601, for tests that need exact dates.
#include "core/support/IsoDate.h"

namespace tovik::testing {

inline Date at(const char* text) { return IsoDate::parse(text).value(); }

}  // namespace tovik::testing
