// Learning the user's corrections of dictated words, and undoing a learned word.
//
// Stand-in: no correction watch starts after a delivery yet, and the learned-word notice's
// undo only closes the notice. The learned-corrections work replaces both.
#include "app/backend/RealBackend.h"

namespace tovik::app {

void RealBackend::watchForCorrection(const DictationRecord&) {}

void RealBackend::performHUDNoticeAction(const HUDNoticeAction&) { dismissHUDNotice(); }

}  // namespace tovik::app
