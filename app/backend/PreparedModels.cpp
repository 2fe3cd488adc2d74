/*
 * Keeps a set of model ids in the defaults: add reads the set back through ids, inserts one id and
 * writes the whole array again.
 */
#include "app/backend/PreparedModels.h"

#include "core/settings/Defaults.h"

namespace tovik::app {

std::set<std::string> PreparedModels::ids() const {
  std::set<std::string> ids;
  const std::optional<Defaults::Json> stored = defaults_.value(defaultsKey);
  if (!stored || !stored->is_array()) return ids;
  for (const Defaults::Json& id : *stored) {
    // Entries that are not strings are skipped, so the next add drops them from the stored array.
    if (id.is_string()) ids.insert(id.get<std::string>());
  }
  return ids;
}

void PreparedModels::add(const std::string& id) {
  std::set<std::string> all = ids();
  all.insert(id);
  defaults_.set(defaultsKey, Defaults::Json(std::vector<std::string>(all.begin(), all.end())));
}

}  // namespace tovik::app
