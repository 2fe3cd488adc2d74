// Pasting the last dictation again, from the shortcut and from the menu.
//
// Stand-in: the request is only logged. The paste-last work replaces it.
#include "app/backend/RealBackend.h"

namespace tovik::app {

void RealBackend::pasteLastDictation(bool fromMenu) {
  log(std::string("Paste last: not available yet (") + (fromMenu ? "menu" : "shortcut") + ")");
}

}  // namespace tovik::app
