#pragma once

#include <exception>
#include <optional>
#include <string>

namespace tovik::app {

// The detail of an error that the user is not shown, for the log, where the error keeps one:
// why and where a weights file cannot be read or does not fit the model.
std::optional<std::string> failureDetail(const std::exception_ptr& error);

// An error's code for a log line, followed by its detail in parentheses where it has one
// ("SafetensorsError.truncated (header length … exceeds the file size …)").
std::string codeWithDetail(const std::exception_ptr& error);

}  // namespace tovik::app
