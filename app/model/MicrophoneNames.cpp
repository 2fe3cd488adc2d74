/*
 * Picks which microphone setting to display for a stored one and turns it into text, without
 * changing the stored preference.
 */
#include "app/model/MicrophoneNames.h"

#include <algorithm>

#include "app/model/Localization.h"

namespace tovik::app {

MicrophoneSetting shownMicrophone(const MicrophoneSetting& stored, bool builtIn,
                                  const std::vector<MicrophoneOption>& connected) {
  if (stored.mode == MicrophoneSetting::Mode::mac && !builtIn) return MicrophoneSetting::system();
  if (stored.mode == MicrophoneSetting::Mode::device) {
    const auto found = std::find_if(connected.begin(), connected.end(),
                                    [&](const MicrophoneOption& option) { return option.uid == stored.uid; });
    // The connected entry supplies the name, so a stale label is refreshed; a device that is not
    // connected falls through and is shown under its stored name.
    if (found != connected.end()) return MicrophoneSetting::device(found->uid, found->name);
  }
  return stored;
}

std::string title(const MicrophoneSetting& setting) {
  switch (setting.mode) {
    case MicrophoneSetting::Mode::mac: return tr("Встроенный микрофон");
    case MicrophoneSetting::Mode::system: return tr("Как в системе");
    case MicrophoneSetting::Mode::device: return setting.name;
  }
  return {};
}

}  // namespace tovik::app
