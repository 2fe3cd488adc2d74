#include "speech/models/ModelLocks.h"

#include <map>

namespace tovik {

namespace {

std::shared_ptr<std::mutex> mutexFor(const std::string& id) {
  static std::mutex registryMutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::lock_guard guard(registryMutex);
  std::weak_ptr<std::mutex>& slot = registry[id];
  std::shared_ptr<std::mutex> mutex = slot.lock();
  if (!mutex) {
    mutex = std::make_shared<std::mutex>();
    slot = mutex;
  }
  // Forget ids nobody holds any more, so the registry stays as small as the work under way.
  std::erase_if(registry, [](const auto& item) { return item.second.expired(); });
  return mutex;
}

}  // namespace

ModelLock::ModelLock(const std::string& id) : mutex_(mutexFor(id)), lock_(*mutex_) {}

}  // namespace tovik
