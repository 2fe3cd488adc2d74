#pragma once

#include <set>
#include <string>

namespace tovik {
class Defaults;
}

namespace tovik::app {

// The machine's memory of the speech models it has prepared before: whether a preparation is
// announced as the first one here. An array of model ids under its defaults key, kept sorted.
class PreparedModels {
 public:
  static constexpr const char* defaultsKey = "TovikPreparedASRModelIDs";

  explicit PreparedModels(Defaults& defaults) : defaults_(defaults) {}

  // Read afresh each time; a missing or malformed value is an empty memory.
  std::set<std::string> ids() const;
  bool contains(const std::string& id) const { return ids().count(id) > 0; }
  void add(const std::string& id);

 private:
  Defaults& defaults_;
};

}  // namespace tovik::app
