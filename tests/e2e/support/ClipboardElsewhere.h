#pragma once

// The clipboard as another program (tovik_clipboard_tool) reads it, while this process keeps
// serving it (`pump` runs its event loop meanwhile).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace tovik::e2e {

// {"formats": [...], "data": {type: text}} of the clipboard's current owner.
inline QJsonObject readClipboardElsewhere(const std::vector<std::string>& types, const std::function<void()>& pump) {
  std::vector<std::string> args{TOVIK_CLIPBOARD_TOOL, "read"};
  args.insert(args.end(), types.begin(), types.end());
  ChildProcess reader(args);
  EXPECT_TRUE(reader.finish(pump));
  return QJsonDocument::fromJson(QByteArray::fromStdString(reader.output())).object();
}

}  // namespace tovik::e2e
