#pragma once

#include <functional>
#include <string>

#include "core/support/TovikLog.h"

namespace tovik::app {

// Where the application state and the backends write their log lines; tests record them. An
// unset one writes to the shared file log.
using AppLog = std::function<void(TovikLog::Level, const std::string& message)>;

inline void writeLog(const AppLog& log, TovikLog::Level level, const std::string& message) {
  if (log) {
    log(level, message);
  } else if (level == TovikLog::Level::error) {
    TovikLog::shared().error(message);
  } else {
    TovikLog::shared().info(message);
  }
}

}  // namespace tovik::app
