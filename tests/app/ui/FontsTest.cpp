#include "app/ui/Fonts.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/ui/Text.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::ui {
namespace {

struct RoleCase {
  const char* name;
  const Font& role;
  const char* styleName;
  double size;
};

TEST(FontsTest, EveryRoleResolvesToInterInItsStyleAndSize) {
  const RoleCase cases[] = {
      {"tovikTitle", Font::tovikTitle, "Semi Bold", 22},
      {"tovikHeadline", Font::tovikHeadline, "Semi Bold", 15},
      {"tovikBody", Font::tovikBody, "Regular", 13},
      {"tovikBodyMedium", Font::tovikBodyMedium, "Medium", 13},
      {"tovikCaption", Font::tovikCaption, "Regular", 11.5},
      {"tovikSectionLabel", Font::tovikSectionLabel, "Semi Bold", 11},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Font::Raster raster = c.role.raster();
    QFontInfo info(raster.font);
    EXPECT_EQ(info.family().toStdString(), "Inter");
    EXPECT_EQ(info.styleName().toStdString(), c.styleName);
    EXPECT_DOUBLE_EQ(info.pixelSize() * raster.scale, c.size) << "one design point is one pixel";
  }
}

// The serif of the first-run titles has no medium face: regular and medium draw "Book", the
// bold weights "Bold"; Inter keeps its own faces, light included.
TEST(FontsTest, TheSerifRoleResolvesToDejaVuSerif) {
  QFontInfo title(Font::siteTitle.raster().font);
  EXPECT_EQ(title.family().toStdString(), "DejaVu Serif");
  EXPECT_EQ(title.styleName().toStdString(), "Book");
  EXPECT_EQ(title.pixelSize(), 30);
  EXPECT_EQ(QFontInfo(Font(20, FontWeight::semibold, FontFamily::serif).raster().font).styleName().toStdString(), "Bold");
  EXPECT_EQ(QFontInfo(Font(20, FontWeight::regular, FontFamily::serif).raster().font).styleName().toStdString(), "Book");
  QFontInfo light(Font(15, FontWeight::light).raster().font);
  EXPECT_EQ(light.family().toStdString(), "Inter");
  EXPECT_EQ(light.styleName().toStdString(), "Light");
  // The serif measures as a serif: wider than Inter for the same title.
  const QString text = QStringLiteral("Добро пожаловать");
  EXPECT_GT(TextMetrics(Font::siteTitle).width(text), TextMetrics(Font(30, FontWeight::medium)).width(text));
}

// A half size is drawn from a font of twice the size at half scale, so it measures between
// its neighbouring whole sizes (Qt would round the pixel size itself to the next whole one).
TEST(FontsTest, AHalfSizeMeasuresBetweenTheWholeSizes) {
  const QString text = QStringLiteral("Настройки звука и клавиши диктовки");
  const double below = TextMetrics(Font(11, FontWeight::regular)).width(text);
  const double half = TextMetrics(Font::tovikCaption).width(text);
  const double above = TextMetrics(Font(12, FontWeight::regular)).width(text);
  EXPECT_GT(half, below + 1);
  EXPECT_LT(half, above - 1);
  EXPECT_NEAR(half, (below + above) / 2, (above - below) * 0.1) << "width grows with the size";
  const double halfHeight = TextMetrics(Font::tovikCaption).lineHeight();
  EXPECT_GT(halfHeight, TextMetrics(Font(11, FontWeight::regular)).lineHeight());
  EXPECT_LT(halfHeight, TextMetrics(Font(12, FontWeight::regular)).lineHeight());
}

TEST(FontsTest, WrappedTextTakesWholeLinesAtTheRoleSize) {
  TextMetrics caption(Font::tovikCaption);
  const QString text = QStringLiteral("Подсказки и детали мелким шрифтом");
  const QSizeF oneLine = caption.size(text);
  EXPECT_NEAR(oneLine.width(), caption.width(text), 1.0);
  EXPECT_NEAR(oneLine.height(), caption.lineHeight(), 0.5);
  const QSizeF wrapped = caption.size(text, Qt::TextWordWrap, oneLine.width() * 0.6);
  EXPECT_LE(wrapped.width(), oneLine.width() * 0.6);
  EXPECT_NEAR(wrapped.height(), 2 * caption.lineHeight(), 1.0) << "two lines";
}

// The ink that drawText puts down spans what TextMetrics measured, at half sizes too.
TEST(FontsTest, DrawnHalfSizeTextCoversItsMeasuredWidth) {
  const QString text = QStringLiteral("Подписи и детали");
  const double measured = TextMetrics(Font::tovikCaption).width(text);
  QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setPen(Qt::black);
    drawText(p, Font::tovikCaption, QRectF(4, 0, 190, 20), Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  tovik::testing::saveForReview(image);
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(right, 0) << "something was drawn";
  const double inkWidth = (right - left + 1) / 2.0;
  EXPECT_NEAR(inkWidth, measured, 3.0) << "ink width against the advance, side bearings aside";
  EXPECT_NEAR(left / 2.0, 4, 1.5) << "text starts at the rect";
}

}  // namespace
}  // namespace tovik::ui
