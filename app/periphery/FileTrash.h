#pragma once

#include <filesystem>

#include "core/error/Error.h"

namespace tovik::app {

class TrashError final : public Error {
 public:
  explicit TrashError(std::string description) : Error("TrashError", "notMoved", std::move(description)) {}
};

// Moves a file or folder into the user's Trash by the freedesktop rules (Qt's
// QFile::moveToTrash: the home Trash under $XDG_DATA_HOME, with its ".trashinfo"). Throws
// TrashError when it did not move.
void moveToTrash(const std::filesystem::path& location);

}  // namespace tovik::app
