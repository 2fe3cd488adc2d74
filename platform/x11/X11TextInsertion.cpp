#include "platform/x11/X11TextInsertion.h"

#include <memory>

#include "platform/x11/X11Capabilities.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "platform/x11/X11InsertionTarget.h"
#include "platform/x11/X11KeyEventPoster.h"

namespace tovik::x11 {

TextInserter::Collaborators textInserterCollaborators(Clock& clock, Executor& mainExecutor, Pasteboard& pasteboard,
                                                      Pasteboard* selection, std::function<void(std::string)> log) {
  // Made once and kept: it follows the desktop's focus for the whole run.
  static DesktopInsertionTarget* const target = DesktopInsertionTarget::open().release();
  auto environment = makeX11HotkeyEnvironment(mainExecutor, log);
  TextInserter::Collaborators with;
  with.clock = &clock;
  with.executor = &mainExecutor;
  with.pasteboard = &pasteboard;
  // The spare keys outlive every poster: a window may read its keys long after the typing.
  // Destroyed with the inserter, at quit, the owner maps them back. One whose connection the
  // server closed types nothing: the next typing opens another, which takes back what the
  // first left mapped.
  with.poster = [&clock, &mainExecutor, spares = std::make_shared<std::shared_ptr<X11SpareKeyOwner>>(
                                            X11SpareKeyOwner::open(mainExecutor, clock))]() -> std::unique_ptr<KeyEventPosting> {
    if (!*spares || (*spares)->isLost()) *spares = X11SpareKeyOwner::open(mainExecutor, clock);
    return X11KeyEventPoster::create(*spares, clock);
  };
  // The same test as the event-posting permission.
  with.canPostEvents = [] { return xTestPresent(); };
  with.modifiers = std::move(environment.systemModifiers);
  with.target = target;
  with.selection = selection;
  with.log = std::move(log);
  return with;
}

}  // namespace tovik::x11
