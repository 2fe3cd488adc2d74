#pragma once

namespace tovik::app {

// The program's own entry among the applications the desktop starts at login. The settings
// switch it on or off; registering and unregistering may throw (the backend drops such errors).
class LoginItem {
 public:
  enum class Status { notRegistered, enabled };

  virtual ~LoginItem() = default;
  virtual Status status() = 0;
  virtual void registerItem() = 0;
  virtual void unregisterItem() = 0;
};

}  // namespace tovik::app
