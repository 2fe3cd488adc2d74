#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// A 128-bit identifier in its 36-character hyphenated text form.
class Uuid {
 public:
  Uuid() = default;  // the nil identifier
  // A random version-4 identifier.
  static Uuid random();
  // Accepts either case of hexadecimal digits; anything else is absent.
  static std::optional<Uuid> parse(std::string_view text);
  // Upper-case hexadecimal, as stored files write it.
  std::string toString() const;

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool operator==(const Uuid&) const = default;
  auto operator<=>(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tovik

template <>
struct std::hash<tovik::Uuid> {
  std::size_t operator()(const tovik::Uuid& id) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (std::uint8_t b : id.bytes()) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
