#pragma once

// Reads the focused text field of another application over AT-SPI: the application by its
// process id among the desktop's children; its focused object from the focus events the
// session follows, else from a bounded walk of its active window; a password field is
// `secure` before any of its text is read; otherwise the window of the text round the caret
// (or the selection's start), fetched by range, so a long document is never copied whole.
// It never changes the other application.
//
// Every libatspi call runs on the session's queue; read() hops there and back. Each message
// waits at most `messagingTimeout`.

#include <cstdint>

#include "system/correction/FocusedText.h"

namespace tovik::atspi {

class AtspiFocusedTextReader final : public FocusedTextReading {
 public:
  struct Options {
    std::int64_t maxUnits = 20000;  // the most UTF-16 units a read returns (give or take a character)
    double messagingTimeout = 0.25;
    int maxWalkNodes = 400;  // objects a walk of the active window looks at, at most
  };

  explicit AtspiFocusedTextReader(Options options) : options_(options) {}

  Task<FocusedText> read(std::int32_t pid) override;
  // The same read, blocking the calling thread (never the queue's) until it is done.
  FocusedText readBlocking(std::int32_t pid) const;

 private:
  static Task<FocusedText> readOnQueue(Options options, std::int32_t pid);
  static FocusedText readNow(const Options& options, std::int32_t pid);

  Options options_;
};

}  // namespace tovik::atspi
