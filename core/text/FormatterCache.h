#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace tovik {

// ICU formatters made once per key (a locale, or a locale and a time zone) and kept for the
// process. ICU's classic formatters are not safe to share between threads, so each use holds
// the entry's own lock; different locales never wait for each other.
template <typename Formatters>
class FormatterCache {
 public:
  // Runs `use(formatters)` on the entry of `key`, making it with `make()` the first time.
  template <typename Make, typename Use>
  auto with(const std::string& key, Make&& make, Use&& use) {
    Entry* entry = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto found = entries_.find(key);
      if (found == entries_.end()) found = entries_.emplace(key, std::make_unique<Entry>(make())).first;
      entry = found->second.get();
    }
    std::lock_guard lock(entry->mutex);
    return use(entry->formatters);
  }

 private:
  struct Entry {
    explicit Entry(Formatters made) : formatters(std::move(made)) {}
    std::mutex mutex;
    Formatters formatters;
  };
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace tovik
