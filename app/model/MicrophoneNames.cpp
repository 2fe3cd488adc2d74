#include "app/model/MicrophoneNames.h"

#include "app/model/Localization.h"

namespace tovik::app {

MicrophoneSetting shownMicrophone(const MicrophoneSetting& stored, bool builtIn) {
  return stored.mode == MicrophoneSetting::Mode::mac && !builtIn ? MicrophoneSetting::system() : stored;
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
