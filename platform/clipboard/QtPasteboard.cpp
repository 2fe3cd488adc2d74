/*
 * Reads and writes one X11 selection through QClipboard and keeps a change count for it. A reader
 * calls itemCount() first: it fetches the format list and times the fetch, and types() then
 * answers from that stored result, while data() goes back to the clipboard on its own. Writes and
 * clears go to Qt and then through settleCount(), so the count they return already includes them.
 * The counter of data fetches is shared with the contents handed to Qt.
 */
#include "platform/clipboard/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <utility>
#include <vector>

namespace tovik {
namespace {

bool isMetaTarget(const QString& format) {
  return format == QLatin1String("TARGETS") || format == QLatin1String("MULTIPLE") ||
         format == QLatin1String("TIMESTAMP") || format == QLatin1String("SAVE_TARGETS");
}

// Contents written here: counts the fetches of its data (the paste target's request).
class CountingMimeData final : public QMimeData {
 public:
  explicit CountingMimeData(std::shared_ptr<std::uint64_t> requests) : requests_(std::move(requests)) {}

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    ++*requests_;
    return QMimeData::retrieveData(mimeType, type);
  }

 private:
  // Qt owns the contents and may keep them after the pasteboard is gone, so the counter is held
  // jointly.
  std::shared_ptr<std::uint64_t> requests_;
};

}  // namespace

QtPasteboard::QtPasteboard(Clock& clock, Selection selection)
    : clock_(clock),
      mode_(selection == Selection::primary ? QClipboard::Selection : QClipboard::Clipboard),
      clipboard_(QGuiApplication::clipboard()),
      requests_(std::make_shared<std::uint64_t>(0)) {
  // context_ is the receiver, so Qt drops the connection when this object goes. The signal is one
  // for all modes, hence the filter.
  QObject::connect(clipboard_, &QClipboard::changed, &context_, [this](QClipboard::Mode mode) {
    if (mode == static_cast<QClipboard::Mode>(mode_)) ++count_;
  });
}

QtPasteboard::~QtPasteboard() = default;

std::size_t QtPasteboard::itemCount() {
  formats_.clear();
  const double start = clock_.continuous();
  const QMimeData* mime = clipboard_->mimeData(static_cast<QClipboard::Mode>(mode_));
  if (mime) {
    for (const QString& format : mime->formats())
      if (!isMetaTarget(format)) formats_.push_back(format);
  }
  formatsStalled_ = clock_.continuous() - start > kSlowRead;
  // A stalled fetch still reports one item, so that the caller goes on to types() and learns of
  // the stall instead of seeing an empty clipboard.
  return formatsStalled_ || !formats_.isEmpty() ? 1 : 0;
}

Pasteboard::TypesRead QtPasteboard::types(std::size_t item) {
  TypesRead read;
  if (item != 0) return read;
  read.stalled = formatsStalled_;
  if (!read.stalled)
    for (const QString& format : formats_) read.types.push_back(format.toStdString());
  return read;
}

Pasteboard::DataRead QtPasteboard::data(std::size_t item, const std::string& type) {
  DataRead read;
  if (item != 0) return read;
  const double start = clock_.continuous();
  const QMimeData* mime = clipboard_->mimeData(static_cast<QClipboard::Mode>(mode_));
  const QString format = QString::fromStdString(type);
  if (mime && mime->hasFormat(format)) {
    const QByteArray bytes = mime->data(format);
    read.present = true;
    // The bytes are copied out because the QMimeData belongs to the clipboard and may not outlive
    // its next change.
    read.bytes.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  read.stalled = clock_.continuous() - start > kSlowRead;
  return read;
}

// With before = 4, a change announced during the write has made count_ 5 and it stays; otherwise
// it is raised to 5 here.
std::int64_t QtPasteboard::settleCount(std::int64_t before) {
  // Our own write counts once, whether or not Qt announced it already.
  if (count_ == before) ++count_;
  return count_;
}

std::int64_t QtPasteboard::clearContents() {
  const std::int64_t before = count_;
  clipboard_->clear(static_cast<QClipboard::Mode>(mode_));
  return settleCount(before);
}

std::int64_t QtPasteboard::writeItems(std::vector<Item> items) {
  if (items.empty()) return clearContents();
  auto* mime = new CountingMimeData(requests_);
  // X11 has one clipboard item; the first is the one written. Types that share their bytes
  // share one QByteArray (implicitly shared), so a payload is held once here too.
  std::vector<std::pair<const SharedBytes*, QByteArray>> made;
  for (const auto& [type, bytes] : items.front().entries) {
    auto same = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first->sharesStorageWith(bytes); });
    if (same == made.end()) {
      made.emplace_back(&bytes, QByteArray(bytes.str().data(), static_cast<qsizetype>(bytes.size())));
      // emplace_back invalidates the end iterator held in same, so it is set anew.
      same = made.end() - 1;
    }
    mime->setData(QString::fromStdString(type), same->second);
  }
  const std::int64_t before = count_;
  clipboard_->setMimeData(mime, static_cast<QClipboard::Mode>(mode_));  // Qt owns it from here
  return settleCount(before);
}

std::uint64_t QtPasteboard::dataRequests() const { return *requests_; }

}  // namespace tovik
