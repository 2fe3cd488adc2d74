/*
 * Builds the body of a report mail and a "mailto:" link that carries the same kind of text for
 * desktops without a compose service.
 */
#include "app/reporting/ReportMail.h"

#include "app/model/Localization.h"
#include "core/net/PercentEncoding.h"
#include "core/unicode/Unicode.h"

namespace tovik::app::ReportMail {
namespace {

// The first `count` grapheme clusters of `text`, whole.
std::string firstCharacters(const std::string& text, std::size_t count) {
  const unicode::UnicodeString units = unicode::fromUtf8(text);
  // For "abc" and a count of 2 the boundaries are 0, 1, 2, 3: four exceed three, so the text is
  // cut at boundaries[2] and gives "ab".
  const std::vector<std::int32_t> boundaries = unicode::graphemeBoundaries(units);
  // boundaries holds 0, every cluster's end; count + 1 of them take `count` clusters.
  if (boundaries.size() <= count + 1) return text;
  return unicode::toUtf8(units.tempSubString(0, boundaries[count]));
}

}  // namespace

std::string body(const std::string& userDescription) {
  return tr("Опишите, что случилось:") + "\n\n" + userDescription + "\n\n— \n" + tr("Диагностика Tovik во вложении.");
}

std::optional<std::string> mailtoLink(const std::string& address, const std::string& subject, const std::string& body,
                                      std::size_t maxCharacters) {
  if (address.empty()) return std::nullopt;
  // The cut comes before the encoding, so no percent escape is split; the encoded body can be
  // longer than maxCharacters.
  return "mailto:" + percentEncoded(address, "@") + "?subject=" + percentEncoded(subject) +
         "&body=" + percentEncoded(firstCharacters(body, maxCharacters));
}

}  // namespace tovik::app::ReportMail
