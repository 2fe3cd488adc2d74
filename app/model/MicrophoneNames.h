#pragma once

#include <string>
#include <vector>

#include "app/model/SettingValues.h"
#include "app/model/ViewRows.h"

// How the interface names a microphone setting, for the General page's menu and the problem
// report alike.
namespace tovik::app {

// The setting the interface shows for the stored one: the machine's own microphone where there
// is none is the system's input, which is what the capture then records from; a stored device
// that is connected is its entry in `connected`, found by uid as the capture finds it (the sound
// server may name it otherwise than when it was picked). The stored value stays.
MicrophoneSetting shownMicrophone(const MicrophoneSetting& stored, bool builtIn,
                                  const std::vector<MicrophoneOption>& connected = {});
// A setting's name in the microphone menu: "Встроенный микрофон", "Как в системе", or the
// device's own name.
std::string title(const MicrophoneSetting& setting);

}  // namespace tovik::app
