#pragma once

// What one read of another application's focused field gives, and the seam that reads it.
// The correction watch reads the target's field again and again; the Linux reader is the
// AT-SPI one in platform/atspi/, tests script their own.

#include <cstdint>
#include <string>

#include "core/async/Task.h"

namespace tovik {

struct FocusedText {
  enum class Kind {
    text,        // `text` holds the field's text, or the window of it round the cursor
    secure,        // a password field: nothing of it was read
    inaccessible,  // the application offers nothing to read: it is not on the accessibility
                   // bus at all (xterm)
    unavailable    // no focused object with text found (a menu may have the focus for a
                   // moment), or the application did not answer
  };
  Kind kind = Kind::unavailable;
  std::string text;

  static FocusedText of(std::string text) { return {Kind::text, std::move(text)}; }
  static FocusedText secure() { return {Kind::secure, {}}; }
  static FocusedText inaccessible() { return {Kind::inaccessible, {}}; }
  static FocusedText unavailable() { return {Kind::unavailable, {}}; }
  bool operator==(const FocusedText&) const = default;
};

class FocusedTextReading {
 public:
  virtual ~FocusedTextReading() = default;
  // Reads the focused field of process `pid`. The blocking work runs off the caller's
  // executor (the reader's own queue); the task resumes on the caller's executor. Never
  // throws except CancellationError when the awaiting task was cancelled before the hop.
  virtual Task<FocusedText> read(std::int32_t pid) = 0;
};

}  // namespace tovik
