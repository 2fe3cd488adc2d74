#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "core/error/Error.h"

namespace tovik {

// Reduces any error to a short stable code for outcomes, statistics and log lines; never a
// message text. By kind, first match wins:
//   a URL-loading error (a platform error of ErrorCode::urlDomain)  "URLError.-1009"
//   CancellationError                                             "CancellationError"
//   a platform error (tovik::Error with a domain, std::system_error) "POSIX.28", "generic.13"
//   an enumeration-style tovik::Error                             "InsertError.emptyText"
//   any other error: its own type name                            "TimeoutError", "bad_alloc"
// A case name that is empty or holds anything but letters, numbers and "_" is left out.
namespace ErrorCode {

// The domain of URL-loading errors. The network layer throws them as platform errors of this
// domain with the negative URL-loading codes (-1001 timed out, -1009 offline, …).
inline constexpr const char* urlDomain = "URLLoading";

Error urlError(std::int64_t code, std::string description);

std::string code(const std::exception& error);
std::string code(const std::exception_ptr& error);

// The name of an exception type without namespaces, enclosing classes or template arguments.
std::string typeName(const std::exception& error);

}  // namespace ErrorCode
}  // namespace tovik
