#pragma once

#include <QString>

#include <string_view>
#include <utility>

#include "app/model/Localization.h"

namespace tovik::settings {

// A catalogue text for a widget: `tr` of the key with its arguments, as a QString.
template <typename... Arguments>
QString qtr(std::string_view key, Arguments&&... arguments) {
  return QString::fromStdString(app::tr(key, std::forward<Arguments>(arguments)...));
}

}  // namespace tovik::settings
