/*
 * Turns the bytes of a release feed into releases that can be offered and picks the newest one
 * above the running version. parse() walks the rss, channel and item elements, readItem() gathers
 * the raw texts, usable() drops an item without a readable version or an https page, and
 * newestAfter() compares the rest. A damaged document fails as a whole with malformedFeed, while a
 * single unusable item is just left out. The error type gives each kind of feed failure its own
 * case, which callers can tell apart and logCode() can write to a log.
 */
#include "app/periphery/UpdateFeed.h"

#include <QString>
#include <QXmlStreamReader>

#include <cstdint>

#include "core/error/ErrorCode.h"
#include "core/telemetry/TelemetryEndpoint.h"

namespace tovik::app {

UpdateFeedError::UpdateFeedError(Case kind, const char* caseName, std::string description, long status)
    : Error("UpdateFeedError", caseName, std::move(description)), case_(kind), status_(status) {}

std::string UpdateFeedError::logCode(const std::exception_ptr& error) {
  std::string code = ErrorCode::code(error);
  try {
    // Rethrowing is the only way to see the type behind the pointer; a null one must not be
    // rethrown, hence the test.
    if (error) std::rethrow_exception(error);
  } catch (const UpdateFeedError& feed) {
    // The status is added for this case alone, so an answer of 503 ends the code in ".503".
    if (feed.kind() == Case::httpStatus) code += "." + std::to_string(feed.status());
  } catch (...) {
  }
  return code;
}

UpdateFeedError UpdateFeedError::noFeed() {
  return {Case::noFeed, "noFeed", "Адрес ленты обновлений не задан."};
}
UpdateFeedError UpdateFeedError::insecureFeed() {
  return {Case::insecureFeed, "insecureFeed", "Лента обновлений доступна только по адресу https."};
}
UpdateFeedError UpdateFeedError::httpStatus(long status) {
  return {Case::httpStatus, "httpStatus", "Сервер обновлений ответил кодом " + std::to_string(status) + ".", status};
}
UpdateFeedError UpdateFeedError::feedTooLarge() {
  return {Case::feedTooLarge, "feedTooLarge", "Лента обновлений слишком велика."};
}
UpdateFeedError UpdateFeedError::malformedFeed() {
  return {Case::malformedFeed, "malformedFeed", "Ленту обновлений не удалось прочитать."};
}

namespace UpdateFeed {
namespace {

// Strips the four whitespace characters of XML. The result is a view into the caller's text and
// must not outlive it.
std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Parts of a dotted version; absent unless every part is 1 to 18 digits.
std::optional<std::vector<std::uint64_t>> partsOf(std::string_view version) {
  version = trimmed(version);
  if (version.empty()) return std::nullopt;
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
    // The empty test refuses "1..2", ".5" and "1.".
    if (part.empty() || part.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    // After a trailing dot this equals the text's length, which substr() still allows; it gives an
    // empty part, refused above.
    start = dot + 1;
  }
  return parts;
}

// The texts as found in one item, empty where the feed gave none; usable() judges them.
struct Fields {
  QString version, displayVersion, link;
};

bool isSparkle(const QXmlStreamReader& reader) { return reader.namespaceUri() == QLatin1String(sparkleNamespace); }

// Reads one <item> up to its end tag.
Fields readItem(QXmlStreamReader& reader) {
  Fields fields;
  // Each branch must consume its element whole, or the next call would step into that element's
  // children instead of on to its sibling.
  while (reader.readNextStartElement()) {
    const auto name = reader.name();
    // The namespace test keeps out elements such as atom:link, which share the local name.
    if (reader.namespaceUri().isEmpty() && name == QLatin1String("link")) {
      fields.link = reader.readElementText(QXmlStreamReader::SkipChildElements);
    } else if (isSparkle(reader) && name == QLatin1String("version")) {
      fields.version = reader.readElementText(QXmlStreamReader::SkipChildElements);
    } else if (isSparkle(reader) && name == QLatin1String("shortVersionString")) {
      fields.displayVersion = reader.readElementText(QXmlStreamReader::SkipChildElements);
    } else if (reader.namespaceUri().isEmpty() && name == QLatin1String("enclosure")) {
      const QXmlStreamAttributes attributes = reader.attributes();
      const QLatin1String ns(sparkleNamespace);
      // The enclosure's attributes only fill gaps: a version element read earlier is kept, and one
      // that comes later overwrites the attribute.
      if (fields.version.isEmpty()) fields.version = attributes.value(ns, QLatin1String("version")).toString();
      if (fields.displayVersion.isEmpty()) {
        fields.displayVersion = attributes.value(ns, QLatin1String("shortVersionString")).toString();
      }
      reader.skipCurrentElement();
    } else {
      reader.skipCurrentElement();
    }
  }
  return fields;
}

std::optional<UpdateItem> usable(const Fields& fields) {
  const std::string version = std::string(trimmed(fields.version.toStdString()));
  // Only comparable versions get through, so the items from parse() can all be ranked by
  // newestAfter().
  if (!partsOf(version)) return std::nullopt;
  std::optional<std::string> page = httpsAddress(fields.link.toStdString());
  if (!page) return std::nullopt;
  std::string display = std::string(trimmed(fields.displayVersion.toStdString()));
  // An item with version 120 and no short version is shown as "120".
  if (display.empty()) display = version;
  return UpdateItem{version, display, *page};
}

}  // namespace

std::vector<UpdateItem> parse(std::string_view document) {
  QXmlStreamReader reader(QByteArray(document.data(), static_cast<qsizetype>(document.size())));
  std::vector<UpdateItem> items;
  bool sawChannel = false;
  // Any other root skips this block, leaves sawChannel false and so ends in malformedFeed.
  if (reader.readNextStartElement() && reader.name() == QLatin1String("rss") && reader.namespaceUri().isEmpty()) {
    while (reader.readNextStartElement()) {
      if (reader.name() != QLatin1String("channel") || !reader.namespaceUri().isEmpty()) {
        reader.skipCurrentElement();
        continue;
      }
      sawChannel = true;
      while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("item") && reader.namespaceUri().isEmpty()) {
          // readItem() stops at the item's end tag, so the loop goes on with the next sibling.
          if (std::optional<UpdateItem> item = usable(readItem(reader))) items.push_back(std::move(*item));
        } else {
          reader.skipCurrentElement();
        }
      }
    }
  }
  // Whatever follows the root must still be well-formed: read to the end.
  while (!reader.atEnd() && !reader.hasError()) reader.readNext();
  // An error anywhere discards the items gathered so far. A channel without usable items is no
  // error and gives an empty list.
  if (reader.hasError() || !sawChannel) throw UpdateFeedError::malformedFeed();
  return items;
}

std::optional<int> compareVersions(std::string_view left, std::string_view right) {
  const auto a = partsOf(left);
  const auto b = partsOf(right);
  if (!a || !b) return std::nullopt;
  const std::size_t count = std::max(a->size(), b->size());
  for (std::size_t i = 0; i < count; ++i) {
    // Missing parts count as 0, so "1.2" equals "1.2.0". Parts compare as numbers, so "1.10" is
    // above "1.9".
    const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
    const std::uint64_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<UpdateItem> newestAfter(const std::vector<UpdateItem>& items, std::string_view current) {
  std::optional<UpdateItem> best;
  for (const UpdateItem& item : items) {
    const std::optional<int> newer = compareVersions(item.version, current);
    // An unreadable version on either side gives no answer, so nothing is offered when the current
    // version cannot be read.
    if (!newer || *newer <= 0) continue;
    // Only a strictly higher version replaces the best: with current 5 and items 4, 7, 6 and 7.0,
    // the first 7 is kept.
    if (!best || compareVersions(item.version, best->version).value_or(0) > 0) best = item;
  }
  return best;
}

std::optional<std::string> httpsAddress(std::string_view text) {
  const std::string_view address = trimmed(text);
  const std::optional<EndpointUrl> url = TelemetryEndpoint::parseURL(address);
  if (!url || url->host.empty()) return std::nullopt;
  std::string scheme = url->scheme;
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https") return std::nullopt;
  return std::string(address);
}

}  // namespace UpdateFeed
}  // namespace tovik::app
