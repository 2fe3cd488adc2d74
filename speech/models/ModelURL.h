#pragma once

#include <string>
#include <vector>

namespace tovik::ModelURL {

// `base` with each segment appended as one percent-encoded path segment (everything but
// the unreserved characters is encoded, "/" included).
std::string appendingSegments(const std::string& base, const std::vector<std::string>& segments);

// The last path segment of a URL, percent-decoded; query and fragment left out.
std::string lastPathComponent(const std::string& url);

}  // namespace tovik::ModelURL
