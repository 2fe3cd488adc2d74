#pragma once

#include <functional>
#include <string>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "system/insertion/Pasteboard.h"
#include "system/insertion/TextInserter.h"

namespace tovik::x11 {

// The inserter's collaborators on the program's X display (X11Connection::open): a fresh X11KeyEventPoster
// per insertion, all typing through one X11SpareKeyOwner made here (make one set per program:
// a second would own the same spare keys), posting allowed while XTEST is there, the keyboard's
// modifier state, and the desktop's insertion target (one reader for the process). The
// pasteboards (QtPasteboards of the clipboard and of the primary selection in the program)
// must outlive the inserter. Destroyed on the main executor.
TextInserter::Collaborators textInserterCollaborators(Clock& clock, Executor& mainExecutor, Pasteboard& pasteboard,
                                                      Pasteboard* selection, std::function<void(std::string)> log);

}  // namespace tovik::x11
