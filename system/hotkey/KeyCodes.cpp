/*
 * Supplies the list of non-modifier key codes and the text and JSON forms of a modifier set. The
 * JSON form is the raw byte, so flags without a name survive it, while names() leaves them out.
 */
#include "system/hotkey/KeyCodes.h"

#include <nlohmann/json.hpp>

#include "core/error/Error.h"

namespace tovik {

const std::vector<std::uint16_t>& KeyCode::ordinary() {
  // Built once, on the first call, and shared by reference afterwards; 128 codes less the ten from
  // 54 to 63 leave 118.
  static const std::vector<std::uint16_t> codes = [] {
    std::vector<std::uint16_t> list;
    list.reserve(118);
    for (std::uint16_t code = 0; code < 128; ++code) {
      if (code < rightCommand || code > fn) list.push_back(code);
    }
    return list;
  }();
  return codes;
}

KeyModifiers::KeyModifiers(std::initializer_list<KeyModifiers> members) {
  for (KeyModifiers m : members) raw_ |= m.raw_;
}

std::string KeyModifiers::names() const {
  static constexpr struct {
    KeyModifiers member;
    const char* name;
  } kNames[] = {{shift, "shift"}, {control, "control"}, {option, "option"}, {command, "command"}, {fn, "fn"}};
  std::string out;
  for (const auto& entry : kNames) {
    if (!contains(entry.member)) continue;
    if (!out.empty()) out += '+';
    out += entry.name;
  }
  return out.empty() ? "none" : out;
}

void to_json(nlohmann::json& j, const KeyModifiers& m) { j = m.rawValue(); }

// The type test comes first, so get() is not tried on a string or null; 3.0 is refused too, being
// a float.
void from_json(const nlohmann::json& j, KeyModifiers& m) {
  // A value that does not fit the byte is refused rather than truncated into other flags.
  if (!j.is_number_integer() || j.get<std::int64_t>() < 0 || j.get<std::int64_t>() > 255) {
    throw Error("DecodingError", "dataCorrupted", "Modifier flags must be a number from 0 to 255.");
  }
  m = KeyModifiers(static_cast<std::uint8_t>(j.get<std::int64_t>()));
}

}  // namespace tovik
