#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/Error.h"

namespace tovik::app {

// Why a check of the update feed ended without an answer.
class UpdateFeedError final : public Error {
 public:
  enum class Case { noFeed, insecureFeed, httpStatus, feedTooLarge, malformedFeed };

  static UpdateFeedError noFeed();
  static UpdateFeedError insecureFeed();
  static UpdateFeedError httpStatus(long status);
  static UpdateFeedError feedTooLarge();
  static UpdateFeedError malformedFeed();

  Case kind() const { return case_; }
  // The feed server's HTTP status for httpStatus; 0 otherwise.
  long status() const { return status_; }
  // The error's code for a log line: ErrorCode's, with the status of httpStatus after it
  // ("UpdateFeedError.httpStatus.404").
  static std::string logCode(const std::exception_ptr& error);

 private:
  UpdateFeedError(Case kind, const char* caseName, std::string description, long status = 0);
  Case case_;
  long status_;
};

// One release the feed offers.
struct UpdateItem {
  std::string version;         // compared with this build's build number
  std::string displayVersion;  // what the user reads
  std::string downloadPage;    // an https address with a host
  bool operator==(const UpdateItem&) const = default;
};

namespace UpdateFeed {

// A feed is a small document; anything larger is refused before it is parsed.
inline constexpr std::size_t maxBytes = 1 << 20;
inline constexpr const char* sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// The items of an RSS 2.0 feed, in document order, that carry a usable version (dotted
// numbers), a display version (else the version) and an https download page (the item's
// <link>); others are left out. The version and display version are the sparkle-namespace
// elements "version" and "shortVersionString", or the same attributes on the <enclosure>.
// Throws UpdateFeedError.malformedFeed when the document is not well-formed XML with an
// <rss><channel>.
std::vector<UpdateItem> parse(std::string_view document);

// Dotted numbers compared part by part as numbers, missing parts counting as 0; absent for a
// text that is not of that form.
std::optional<int> compareVersions(std::string_view left, std::string_view right);

// The item of highest version that is newer than `current`; absent when there is none.
std::optional<UpdateItem> newestAfter(const std::vector<UpdateItem>& items, std::string_view current);

// The address only when it is https with a host; trimmed of white space.
std::optional<std::string> httpsAddress(std::string_view text);

}  // namespace UpdateFeed
}  // namespace tovik::app
