#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace tovik {

// One in-process lock per model id, held around every operation that changes a model folder
// (download, delete, import), so that two of them never work on the same files at once.
class ModelLock {
 public:
  explicit ModelLock(const std::string& id);  // blocks until the id is free

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tovik
