#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The texts of a problem report's e-mail.
namespace tovik::app::ReportMail {

inline constexpr std::size_t linkBodyCharacters = 1500;

// "Опишите, что случилось:", two line feeds, the description as typed, two line feeds, "— ",
// a line feed and "Диагностика Tovik во вложении.".
std::string body(const std::string& userDescription);

// "mailto:" + address + "?subject=…&body=…": the address kept readable ("@"), every query
// value percent-encoded in full ("&", "=", "+" and spaces too), the body cut to its first
// `maxCharacters` user-perceived characters, the subject never. Absent without an address.
std::optional<std::string> mailtoLink(const std::string& address, const std::string& subject, const std::string& body,
                                      std::size_t maxCharacters = linkBodyCharacters);

}  // namespace tovik::app::ReportMail
