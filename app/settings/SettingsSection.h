#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace tovik::ui {
class Card;
}

namespace tovik::settings {

// How a settings page lays out: a column whose cards keep room for their shadow on both sides
// and below (ui::Card::shadowRoom), so that the page frame gives the column that much more
// width than the page has and lets it bleed out by as much; every other element is inset by
// the same amount, so the card edges line up with the texts. Spacing is measured between what
// is drawn, not between widgets.
namespace PageMetrics {
int sideBleed();    // left and right: the card's shadow room
int bottomBleed();  // below a page's last card
inline constexpr int kSectionSpacing = 28, kLabelToCard = 10;
}  // namespace PageMetrics

// A settings page's column: the header, then sections, each 28 (or the page's own spacing)
// below the one before it as drawn. Pages derive from it and add their parts in order.
class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPage(QWidget* parent = nullptr, int spacing = PageMetrics::kSectionSpacing);

 protected:
  // Adds a widget that is not a card (the header, a note), inset by the side bleed, 28 below the
  // previous part (none above the first).
  void addPart(QWidget* part);
  // Adds a section (a label over a card).
  void addSection(QWidget* section);
  // Adds a widget that begins with a card (its shadow room above it too, not only around it).
  void addCard(QWidget* card);

 private:
  void addSpacingBefore(bool afterCard, int cardAbove = 0);
  QVBoxLayout* layout_;
  int spacing_;
  bool empty_ = true;
  bool lastWasSection_ = false;
};

// A divider and a row that show together: the optional rows of a card (the key check, a note,
// a restart hint). Hidden, it takes no room.
class DividedRow final : public QWidget {
  Q_OBJECT

 public:
  explicit DividedRow(QWidget* row = nullptr, QWidget* parent = nullptr);
  // Replaces the row (the old one is destroyed); null leaves only the divider.
  void setRow(QWidget* row);
  QWidget* row() const { return row_; }

 private:
  QVBoxLayout* layout_;
  QWidget* row_ = nullptr;
};

// A section: the label (no detail line) and 10 below it a card of rows, padding 0, its rows
// reaching the card's edges. The caller adds rows and dividers in order.
class SettingsSection final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsSection(const QString& title, QWidget* parent = nullptr);

  // Appends a row, with a divider above it unless it is the first.
  void addRow(QWidget* row);
  // Appends a row with its own divider that shows only while asked (hidden at first).
  DividedRow* addOptionalRow(QWidget* row = nullptr);
  ui::Card* card() const { return card_; }

 private:
  ui::Card* card_;
  QVBoxLayout* rows_;
  bool empty_ = true;
};

}  // namespace tovik::settings
