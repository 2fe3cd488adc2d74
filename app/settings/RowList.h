#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/Motion.h"
#include "core/support/Uuid.h"

class QVBoxLayout;

namespace tovik::ui {
class RevealBox;
}

namespace tovik::settings {

// The rows of a list card, one under another, with a divider in front of every row but the
// first. A row stays the same widget while its key stays listed. An animated change brings new
// rows in and lets gone ones go, each fading while its room (and its divider's) opens or closes
// (ui::RevealBox), so the rows around move; a row on its way out takes no input and is deleted
// once it has gone. Without an animation the list changes at once.
class RowList final : public QWidget {
  Q_OBJECT

 public:
  explicit RowList(QWidget* parent = nullptr);

  using Make = std::function<QWidget*(std::size_t index)>;
  // Whether the row shown for the key at `index` may stay (it may update itself); a row refused
  // is replaced in place, without an animation.
  using Keep = std::function<bool(QWidget* row, std::size_t index)>;
  // Shows a row for each of `keys`, in order, keeping or making each.
  void setRows(const std::vector<Uuid>& keys, const Make& make, const Keep& keep,
               const std::optional<ui::Animation>& animation);

  // The rows listed now, in order (none on its way out).
  std::vector<QWidget*> rows() const;
  // The box that brings a row in and lets it go.
  ui::RevealBox* boxOf(const QWidget* row) const;
  // Rows still on their way out.
  std::size_t leavingCount() const;

 private:
  struct Entry {
    Uuid key;
    ui::RevealBox* box;
    QWidget* row;
    QWidget* divider;
    bool leaving;
  };
  Entry make(const Uuid& key, QWidget* row, bool shown);
  void leave(Entry& entry, const std::optional<ui::Animation>& animation);
  void arrange();
  void gone(ui::RevealBox* box);

  std::vector<Entry> entries_;  // in the order drawn, rows on their way out included
  QVBoxLayout* layout_;
};

}  // namespace tovik::settings
