#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tovik::app {

// The user's stores whose changes could not be saved, each with the folder that keeps its file,
// in the order their failures began. A failed save lists its store; a save that happened takes
// it off, since the condition that stopped it is over. The settings window shows message()
// while any store is listed; a dictation's save that begins a failure shows notice() once.
class UnsavedChanges {
 public:
  enum class Store { settings, history, vocabulary, statistics };

  // Lists the store; true when it was not listed yet (a run of failures begins).
  bool fail(Store store, std::string folder);
  // Takes the store off; true when it was listed.
  bool saved(Store store);

  bool empty() const { return failing_.empty(); }
  bool lists(Store store) const;

  // The settings window's sentence naming the folders; "" while nothing is listed.
  std::string message() const;
  // The HUD's short notice.
  static std::string notice();

  bool operator==(const UnsavedChanges&) const = default;

 private:
  std::vector<std::pair<Store, std::string>> failing_;
};

}  // namespace tovik::app
