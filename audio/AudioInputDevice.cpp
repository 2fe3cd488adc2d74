/*
 * Turns the sound server's sources into a sorted list of microphones and looks one up by its uid.
 * Building the list drops the monitors, classifies the rest from their properties and port names,
 * orders them by name and then lifts the default to the front. Sorting works on positions rather
 * than on the devices, so the same ordering serves plain name lists. Name comparison goes through
 * an ICU collator and falls back to bytes when none can be made.
 */
#include "audio/AudioInputDevice.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/unicode/Unicode.h"

namespace tovik {

const char* toString(AudioInputDevice::Transport transport) {
  switch (transport) {
    case AudioInputDevice::Transport::builtIn: return "builtIn";
    case AudioInputDevice::Transport::bluetooth: return "bluetooth";
    case AudioInputDevice::Transport::other: return "other";
  }
  // Reached only by a value outside the enumerators.
  return "other";
}

// Compares against toString, so both directions share one set of spellings; the match is exact,
// including letter case.
std::optional<AudioInputDevice::Transport> transportFromString(std::string_view text) {
  for (auto t : {AudioInputDevice::Transport::builtIn, AudioInputDevice::Transport::bluetooth,
                 AudioInputDevice::Transport::other}) {
    if (text == toString(t)) return t;
  }
  return std::nullopt;
}

namespace InputDeviceRules {
namespace {

// The view points into the source's map and is valid only while that entry lives unchanged. A
// missing key gives none, which differs from a key with an empty value.
std::optional<std::string_view> property(const SoundSource& source, std::string_view key) {
  auto it = source.properties.find(key);
  if (it == source.properties.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool isInternalPort(std::string_view port) {
  constexpr std::string_view internal = "internal";
  // Only the port's letters are lowered, so the searched word must stay in lower case. The cast
  // matters because std::tolower is undefined for negative char values, which bytes of UTF-8 text
  // can be.
  const auto found = std::search(port.begin(), port.end(), internal.begin(), internal.end(),
                                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return found != port.end();
}

bool isOnBoard(const SoundSource& source) {
  return property(source, "device.form_factor") == "internal" || property(source, "device.bus") == "pci" ||
         std::any_of(source.ports.begin(), source.ports.end(), [](const std::string& port) { return isInternalPort(port); });
}

// A collator of the locale that compares as a file browser does. Null when ICU has none, and
// then names compare by their bytes.
std::unique_ptr<icu::Collator> browserCollator(const std::string& localeTag) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = localeTag.empty() ? icu::Locale::getDefault() : icu::Locale(localeTag.c_str());
  // Owned before the status is checked, so the early returns free it.
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) return nullptr;
  collator->setStrength(icu::Collator::SECONDARY);  // letter case does not count, accents do
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  if (U_FAILURE(status)) return nullptr;
  return collator;
}

}  // namespace

AudioInputDevice::Transport transport(const SoundSource& source) {
  // Tested ahead of the on-board rule, so a Bluetooth source with a port named "internal" still
  // counts as bluetooth.
  if (property(source, "device.bus") == "bluetooth") return AudioInputDevice::Transport::bluetooth;
  if (isOnBoard(source)) return AudioInputDevice::Transport::builtIn;
  return AudioInputDevice::Transport::other;
}

// Follows the order of transport() and then splits its "other" case further. A source on the "usb"
// bus whose form factor is "internal" is reported as "builtIn", because the on-board test comes
// before the bus name.
std::string kind(const SoundSource& source) {
  const auto bus = property(source, "device.bus");
  if (bus == "bluetooth") return "bluetooth";
  if (isOnBoard(source)) return "builtIn";
  if (bus == "usb") return "usb";
  if (!bus || bus->empty()) return "virtual";
  return "other";
}

std::vector<AudioInputDevice> devices(const std::vector<SoundSource>& sources,
                                      const std::optional<std::string>& defaultSource) {
  std::vector<AudioInputDevice> list;
  // Runs parallel to list: both grow together after the monitor check, so a position from
  // nameOrder is valid in either.
  std::vector<std::string> names;
  for (const auto& source : sources) {
    if (source.isMonitor) continue;
    AudioInputDevice device;
    device.id = source.index;
    device.uid = source.name;
    device.name = source.description;
    device.isDefault = defaultSource && *defaultSource == source.name;
    device.transport = transport(source);
    names.push_back(device.name);
    list.push_back(std::move(device));
  }
  std::vector<std::size_t> order = nameOrder(names);
  // Stability keeps the name order behind the default. For "Mic 10", "Mic 2", "USB" with USB as
  // default, the order 1, 0, 2 becomes 2, 1, 0.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return list[i].isDefault; });
  std::vector<AudioInputDevice> sorted;
  sorted.reserve(list.size());
  // The order holds each position once, so no device is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(list[i]));
  return sorted;
}

std::vector<std::size_t> nameOrder(const std::vector<std::string>& names, const std::string& localeTag) {
  const auto collator = browserCollator(localeTag);
  // Converted to UTF-16 once up front instead of in every comparison of the sort.
  std::vector<icu::UnicodeString> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(icu::UnicodeString::fromUTF8(name));
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (!collator) return names[a] < names[b];
    UErrorCode status = U_ZERO_ERROR;
    return collator->compare(keys[a], keys[b], status) == UCOL_LESS;
  });
  return order;
}

std::optional<AudioInputDevice> find(const std::vector<AudioInputDevice>& devices, std::string_view uid) {
  for (const auto& device : devices) {
    // Canonical equality lets an "é" stored as one code point match an "e" followed by a combining
    // accent.
    if (unicode::canonicallyEqual(device.uid, uid)) return device;
  }
  return std::nullopt;
}

}  // namespace InputDeviceRules
}  // namespace tovik
