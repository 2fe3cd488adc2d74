#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// A random (version 4) UUID. Its text form is the canonical one: 36 characters, upper-case
// hexadecimal in groups of 8-4-4-4-12 joined by hyphens.
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  Uuid() = default;  // the nil UUID
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // 16 bytes from the kernel's random source (getrandom, else /dev/urandom). Throws a platform
  // error only when neither is available.
  static Uuid random();
  // Accepts the canonical form in either letter case; anything else gives absent.
  static std::optional<Uuid> parse(std::string_view text);

  std::string toString() const;
  const Bytes& bytes() const { return bytes_; }

  bool operator==(const Uuid&) const = default;
  auto operator<=>(const Uuid&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace tovik

template <>
struct std::hash<tovik::Uuid> {
  std::size_t operator()(const tovik::Uuid& id) const noexcept {
    std::size_t h = 1469598103934665603ull;  // FNV-1a
    for (std::uint8_t b : id.bytes()) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
