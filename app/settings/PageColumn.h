#pragma once

#include <QWidget>

#include <vector>

namespace tovik::settings {

// A column of page parts with gaps measured between what is drawn: a card's widget reaches
// past its card by the shadow room (ui::Card::shadowRoom), so the room is taken off the gaps
// around it, and two cards 10 apart overlap their widgets where only shadow lies. Parts that are
// no cards are inset by the side room, so their text lines up with the cards' edges. Hidden
// parts take no room; a part in a ui::RevealBox takes its gap as far as its room is open.
// Height for width, like the page it sits in.
class PageColumn final : public QWidget {
  Q_OBJECT

 public:
  explicit PageColumn(QWidget* parent = nullptr);

  // Appends a part `gap` below the part before it (the first part's gap is ignored).
  void addPart(QWidget* part, int gap);
  // Appends a widget whose edges carry the card's shadow room.
  void addCard(QWidget* card, int gap);
  // Lays the parts out again after one was shown or hidden.
  void relayout();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Item {
    QWidget* widget;
    bool card;
    int gap;
  };
  // Lays the parts out in `width`, placing them when `place`; gives the height taken.
  int layOut(int width, bool place) const;

  std::vector<Item> items_;
};

}  // namespace tovik::settings
