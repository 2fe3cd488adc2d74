/*
 * Shows a title as a rich-text document with the brand mark set inline as an image before the
 * product's name. The constructor splits the title once; after that prepare() rebuilds the one
 * shared document for a given width. Measuring and painting both use that document, so they call
 * prepare() first and rely on no layout an earlier call left there.
 */
#include "app/onboarding/MarkedTitle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextFormat>
#include <QTextCursor>
#include <QUrl>

#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Fonts.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Theme.h"
#include "app/ui/ZorvekMark.h"

namespace tovik::onboarding {
namespace {

const QString kProductName = QStringLiteral("Tovik");
const QUrl kMarkUrl("tovik-mark:title");
constexpr double kImageScale = 2;

class TitleAccessible final : public QAccessibleWidget {
 public:
  explicit TitleAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<MarkedTitle*>(widget())->title();
    return QAccessibleWidget::text(t);
  }
};

}  // namespace

std::optional<TitleParts> titleParts(const QString& title) {
  const qsizetype at = title.indexOf(kProductName, 0, Qt::CaseSensitive);
  if (at < 0) return std::nullopt;
  // "Welcome to Tovik" gives "Welcome to " and U+00A0 + "Tovik"; a title that begins with the name
  // has an empty `before` and still gets a mark.
  return TitleParts{title.left(at), QChar(0x00A0) + title.mid(at)};
}

QImage zorvekMarkImage(double height, const QColor& color) {
  // The negated test also catches not-a-number, which, like infinity, cannot be turned into a
  // pixel size.
  if (!(height > 0) || !std::isfinite(height)) return {};
  const QSizeF box = ui::ZorvekMark::kBox;
  const QSizeF size(height * box.width() / box.height(), height);
  // Rounded up to whole pixels so the mark is not cut: a height of 20.3 needs 40.6 pixels and gets
  // 41.
  QImage image(QSize(static_cast<int>(std::ceil(size.width() * kImageScale)),
                     static_cast<int>(std::ceil(size.height() * kImageScale))),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Set before the painter opens, so the painter works in points and `size` needs no scaling
  // below.
  image.setDevicePixelRatio(kImageScale);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  ui::ZorvekMark::paint(painter, QRectF(QPointF(0, 0), size), color);
  return image;
}

double titleCapHeight() { return QFontMetricsF(ui::Font::siteTitle.qfont()).capHeight(); }

MarkedTitle::MarkedTitle(const QString& title, QWidget* parent) : QWidget(parent), title_(title), parts_(titleParts(title)) {
  // A static local runs its initialiser once, so the factory is registered a single time however
  // many titles are made.
  static const bool registered = [] {
    ui::addAccessibleClass("tovik::onboarding::MarkedTitle",
                           [](QWidget* widget) -> QAccessibleInterface* { return new TitleAccessible(widget); });
    return true;
  }();
  (void)registered;
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  document_.setDocumentMargin(0);
  document_.setUndoRedoEnabled(false);
}

void MarkedTitle::prepare(double width) const {
  document_.clear();
  document_.setDefaultFont(ui::Font::siteTitle.qfont());
  QTextCursor cursor(&document_);
  QTextBlockFormat block;
  block.setAlignment(Qt::AlignHCenter);
  cursor.setBlockFormat(block);
  QTextCharFormat text;
  text.setForeground(ui::Site::fg);
  if (parts_) {
    const double cap = titleCapHeight();
    const QImage mark = zorvekMarkImage(cap, ui::Color::tovikZorvek.resolve(this));
    document_.addResource(QTextDocument::ImageResource, kMarkUrl, mark);
    cursor.insertText(parts_->before, text);
    QTextImageFormat image;
    image.setName(kMarkUrl.toString());
    // QImage::width() counts pixels; dividing by the scale gives back the points the text layout
    // works in.
    image.setWidth(mark.width() / kImageScale);
    image.setHeight(mark.height() / kImageScale);
    cursor.insertImage(image);
    cursor.insertText(parts_->after, text);
  } else {
    cursor.insertText(title_, text);
  }
  // A text width of -1 turns wrapping off, which is how sizeHint() measures the title's natural
  // width.
  document_.setTextWidth(width > 0 ? width : -1);
}

int MarkedTitle::heightForWidth(int width) const {
  prepare(width);
  return static_cast<int>(std::ceil(document_.size().height()));
}

QSize MarkedTitle::sizeHint() const {
  prepare(-1);
  return {static_cast<int>(std::ceil(document_.idealWidth())), static_cast<int>(std::ceil(document_.size().height()))};
}

// The zero width lets a layout narrow the title and have it wrap; the height is the one for the
// current width, or for 400 when that is 0.
QSize MarkedTitle::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 400)}; }

void MarkedTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  prepare(width());
  document_.drawContents(&painter);
}

}  // namespace tovik::onboarding
