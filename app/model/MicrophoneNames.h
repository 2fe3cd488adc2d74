#pragma once

#include <string>

#include "app/model/SettingValues.h"

// How the interface names a microphone setting, for the General page's menu and the problem
// report alike.
namespace tovik::app {

// The setting the interface shows for the stored one: the machine's own microphone where there
// is none is the system's input, which is what the capture then records from; the stored value
// stays.
MicrophoneSetting shownMicrophone(const MicrophoneSetting& stored, bool builtIn);
// A setting's name in the microphone menu: "Встроенный микрофон", "Как в системе", or the
// device's own name.
std::string title(const MicrophoneSetting& setting);

}  // namespace tovik::app
