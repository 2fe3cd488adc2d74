#pragma once

// The clipboard as another program (tovik_clipboard_tool) reads it, while this process keeps
// serving it (`pump` runs its event loop meanwhile).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <map>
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

// SHA-256 and size of each of `types` that the clipboard's current owner offers. An owner of
// a large image converts it for each format asked for, which takes seconds on a loaded
// machine: `limit` bounds the read.
inline std::map<std::string, std::string> clipboardDigestsElsewhere(
    const std::vector<std::string>& types, const std::function<void()>& pump,
    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::vector<std::string> args{TOVIK_CLIPBOARD_TOOL, "digest"};
  args.insert(args.end(), types.begin(), types.end());
  ChildProcess reader(args);
  EXPECT_TRUE(reader.finish(pump, limit));
  const auto data = QJsonDocument::fromJson(QByteArray::fromStdString(reader.output())).object()["data"].toObject();
  std::map<std::string, std::string> out;
  for (auto it = data.begin(); it != data.end(); ++it) out[it.key().toStdString()] = it.value().toString().toStdString();
  return out;
}

}  // namespace tovik::e2e
