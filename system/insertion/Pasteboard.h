#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tovik {

// Immutable bytes that copies share: a clipboard's formats often carry the same payload
// several times (three names for one BMP), which is then held once. Equal by content.
class SharedBytes {
 public:
  SharedBytes() : bytes_(empty()) {}
  SharedBytes(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  SharedBytes(const char* bytes) : SharedBytes(std::string(bytes)) {}

  const std::string& str() const { return *bytes_; }
  std::size_t size() const { return bytes_->size(); }
  // The same storage, not merely equal content.
  bool sharesStorageWith(const SharedBytes& other) const { return bytes_ == other.bytes_; }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.bytes_ == b.bytes_ || *a.bytes_ == *b.bytes_;
  }
  friend std::ostream& operator<<(std::ostream& out, const SharedBytes& bytes) { return out << bytes.str(); }

 private:
  static const std::shared_ptr<const std::string>& empty() {
    static const auto none = std::make_shared<const std::string>();
    return none;
  }
  std::shared_ptr<const std::string> bytes_;
};

// The system clipboard as the inserter sees it: ordered items, each an ordered list of
// (type, bytes) entries, and a change count that rises whenever anyone writes it. On X11
// (platform/clipboard/QtPasteboard) there is at most one item: the CLIPBOARD selection.
class Pasteboard {
 public:
  using Entry = std::pair<std::string, SharedBytes>;  // type, data
  struct Item {
    std::vector<Entry> entries;
    bool operator==(const Item&) const = default;
  };

  // Reading another program's data can stall (an owner that does not answer); a stalled
  // read returns nothing and says so.
  struct TypesRead {
    std::vector<std::string> types;
    bool stalled = false;
  };
  struct DataRead {
    bool present = false;  // false: the item gives no data of this type
    std::string bytes;
    bool stalled = false;
  };

  virtual ~Pasteboard() = default;

  virtual std::int64_t changeCount() const = 0;
  virtual std::size_t itemCount() = 0;
  virtual TypesRead types(std::size_t item) = 0;
  virtual DataRead data(std::size_t item, const std::string& type) = 0;

  // Each returns the change count after the write.
  virtual std::int64_t clearContents() = 0;
  virtual std::int64_t writeItems(std::vector<Item> items) = 0;

  // How many times other programs have fetched data of the contents this pasteboard wrote
  // last (type lists do not count). A paste target fetches when it handles the shortcut.
  virtual std::uint64_t dataRequests() const = 0;
};

}  // namespace tovik
