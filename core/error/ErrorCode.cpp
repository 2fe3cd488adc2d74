/*
 * Maps an exception to a short code built from its type, case or numeric status. The exception_ptr
 * overload rethrows and passes what it catches to the main overload, which tests the kinds in
 * order and falls back on the demangled type name. The helpers above them clean names so that no
 * namespaces or odd characters reach a code.
 */
#include "core/error/ErrorCode.h"

#include <cxxabi.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace tovik::ErrorCode {
namespace {

// Letters, numbers and "_" only, judged by Unicode properties (so Cyrillic letters count).
bool isPlainName(const std::string& name) {
  if (name.empty()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  std::int32_t length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves i past a whole character and gives a negative value for malformed UTF-8, which
    // rejects the name.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
    if (c == '_') continue;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
    if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) continue;
    return false;
  }
  return true;
}

// "ns::Outer::Inner<T>" gives "Inner".
std::string lastComponent(const std::string& qualified) {
  // Template arguments go first, because a "::" inside them would win the search: "a::B<c::D>"
  // becomes "a::B", then "B".
  std::string name;
  int depth = 0;
  for (char c : qualified) {
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (depth == 0) name.push_back(c);
  }
  std::size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace

Error urlError(std::int64_t code, std::string description) {
  return Error::platform(urlDomain, code, std::move(description));
}

std::string typeName(const std::exception& error) {
  // typeid on a reference to a polymorphic class names the object's real type, not std::exception.
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle returns malloc'ed memory, hence std::free. If it fails, the mangled name is
  // used instead.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  std::string name = lastComponent(status == 0 && demangled ? demangled.get() : mangled);
  return name.empty() ? "Error" : name;
}

std::string code(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    const auto& platform = own->platformCode();
    // Tested before the general platform case, which would give "URLLoading.-1009" instead of
    // "URLError.-1009".
    if (platform && platform->domain == urlDomain) return "URLError." + std::to_string(platform->code);
    if (dynamic_cast<const CancellationError*>(own)) return "CancellationError";
    if (platform) return platform->domain + "." + std::to_string(platform->code);
    // An error built with an empty type name falls back on its C++ class name, so the code never
    // starts with a bare ".".
    std::string type = own->typeName().empty() ? typeName(error) : own->typeName();
    if (own->caseName() && isPlainName(*own->caseName())) return type + "." + *own->caseName();
    return type;
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    return std::string(system->code().category().name()) + "." + std::to_string(system->code().value());
  }
  return typeName(error);
}

std::string code(const std::exception_ptr& error) {
  if (!error) return "UnknownError";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    return code(thrown);
  } catch (...) {
    return "UnknownError";
  }
}

}  // namespace tovik::ErrorCode
