#pragma once

#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include <optional>

namespace tovik::onboarding {

// A page title with the brand mark standing before the product's name: the text before the
// first case-sensitive "Tovik", the mark, then a no-break space and the rest from the name on,
// so the mark never ends a line apart from the name. No name in the text: no mark.
struct TitleParts {
  QString before;
  QString after;  // U+00A0 and the rest, from the name on
  bool operator==(const TitleParts&) const = default;
};
std::optional<TitleParts> titleParts(const QString& title);

// The brand mark as an image for a run of text: `height` points high (the cap height of the
// page title's font), its width from the mark's own proportions, at scale 2, in `color`. A null
// image for a height that is not positive.
QImage zorvekMarkImage(double height, const QColor& color);

// The page title's font's cap height: the serif of the first-run titles at 30 points.
double titleCapHeight();

// The title of the first-run pages (30-pt serif, Site.fg, centred, wrapping) with the brand
// mark in Color::tovikZorvek before the product's name, sitting on the baseline as high as the
// capitals. Without the name it reads as the plain title. Accessible as static text named by
// the title.
class MarkedTitle final : public QWidget {
  Q_OBJECT

 public:
  explicit MarkedTitle(const QString& title, QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  bool hasMark() const { return parts_.has_value(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void prepare(double width) const;

  QString title_;
  std::optional<TitleParts> parts_;
  mutable QTextDocument document_;
};

}  // namespace tovik::onboarding
