#pragma once

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "core/async/Clock.h"
#include "system/insertion/Pasteboard.h"

class QClipboard;

namespace tovik {

// The CLIPBOARD selection (or the PRIMARY one) through QClipboard (the program's main thread,
// with a running QGuiApplication): one item whose entries are the owner's formats, X11
// meta-targets left out. The change count rises with every QClipboard::changed of it. X11 clipboard
// data is served by the owner's event loop, so a foreign owner that does not answer makes a
// read wait Qt's timeout: a read slower than kSlowRead reports itself stalled.
class QtPasteboard final : public Pasteboard {
 public:
  static constexpr double kSlowRead = 0.5;

  enum class Selection { clipboard, primary };
  explicit QtPasteboard(Clock& clock, Selection selection = Selection::clipboard);
  ~QtPasteboard() override;

  std::int64_t changeCount() const override { return count_; }
  std::size_t itemCount() override;
  TypesRead types(std::size_t item) override;
  DataRead data(std::size_t item, const std::string& type) override;
  std::int64_t clearContents() override;
  std::int64_t writeItems(std::vector<Item> items) override;
  std::uint64_t dataRequests() const override;

 private:
  std::int64_t settleCount(std::int64_t before);

  Clock& clock_;
  int mode_;  // QClipboard::Mode
  QClipboard* clipboard_;
  QObject context_;
  std::int64_t count_ = 0;
  std::shared_ptr<std::uint64_t> requests_;  // shared with the contents written here
  QStringList formats_;                       // read by itemCount()
  bool formatsStalled_ = false;
};

}  // namespace tovik
