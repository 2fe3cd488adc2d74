#include "app/settings/UsageStatisticsCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/model/TelemetryService.h"
#include "app/settings/DisclosureButton.h"
#include "app/settings/SettingsText.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/IconShape.h"
#include "app/ui/ReadOnlyTextView.h"
#include "app/ui/RevealBox.h"
#include "app/ui/SettingRow.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Toggle.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/text/DisplayFormat.h"
#include "core/time/DayCalendar.h"

namespace tovik::settings {
namespace {

// One line of the list: a mark in a 14-wide frame, 8 before a caption text that wraps; the
// mark stands on the text's first baseline (`markBottom` is where its bottom sits relative to
// that baseline, negative above it).
class ListLine final : public QWidget {
 public:
  enum class Mark { bullet, lock };

  ListLine(Mark mark, const QString& text, ui::Color color) : mark_(mark) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kFrame + kSpacing, 0, 0, 0);
    layout->addWidget(new ui::TextLabel(text, ui::Font::tovikCaption, color));
  }

  static constexpr int kFrame = 14, kSpacing = 8;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double baseline = ui::TextMetrics(ui::Font::tovikCaption).ascent();
    if (mark_ == Mark::bullet) {
      // A 4-pt dot whose bottom is 3 above the baseline.
      const QRectF dot(kFrame / 2.0 - 2, baseline - 3 - 4, 4, 4);
      painter.setPen(Qt::NoPen);
      painter.setBrush(ui::Color::tovikTextTertiary.resolve(this));
      painter.drawEllipse(dot);
    } else {
      // The lock (13) reaches 2 below the baseline.
      const QRectF icon(kFrame / 2.0 - 6.5, baseline + 2 - 13, 13, 13);
      ui::paintIcon(painter, ui::TovikIconName::lock, icon, ui::Color::tovikText.resolve(this));
    }
  }

 private:
  Mark mark_;
};

// The payload's box: 180 high, a tovikSurfaceSecondary rounded rectangle (radius 8) behind it.
class PayloadBox final : public QWidget {
 public:
  explicit PayloadBox(QWidget* content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setFixedHeight(UsageStatisticsCard::kPayloadHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::fillShape(painter, ui::Shape::roundedRect(8), QRectF(rect()), ui::Color::tovikSurfaceSecondary.resolve(this));
  }
};

const char* const kSentLines[] = {
    "Счётчики за каждый день: диктовки, слова, секунды речи, «удерживать» и «без рук», отмены",
    "Ошибки — только их тип (например, «нет сети»), без текста",
    "Языки речи: сколько диктовок на каждом языке",
    "Скорость: медиана и 90-й процентиль задержки",
    "Версия Tovik, основная версия системы, семейство процессора, язык интерфейса, модель",
    "Отчёты о сбоях Tovik — без имени пользователя, путей и идентификаторов компьютера",
    "Случайный идентификатор установки — ни с чем не связан, можно сменить",
};

}  // namespace

UsageStatisticsCard::UsageStatisticsCard(app::ViewModelBridge& bridge, app::TelemetryService& telemetry,
                                         std::optional<EndpointUrl> endpoint, bool showsDetails, QWidget* parent)
    : QWidget(parent),
      model_(bridge.viewModel()),
      telemetry_(telemetry),
      endpoint_(std::move(endpoint)),
      showsDetails_(showsDetails),
      card_(new ui::Card(0)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(card_);
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  card_->setContent(content);

  const QString title = qtr("Помогать улучшать Tovik");
  switch_ = new ui::Toggle(title, model_.settings.get().shareUsageStatistics);
  switch_->setLabelHidden(true);
  connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
    app::AppSettings next = model_.settings.get();
    next.shareUsageStatistics = on;
    model_.settings.set(next);
  });
  column_->addWidget(new ui::SettingRow(
      title,
      qtr("Обезличенные счётчики (сколько диктовок и ошибок, как быстро работает распознавание) и отчёты о сбоях. "
          "Без текста, звука и названий приложений."),
      switch_));
  column_->addWidget(new ui::RowDivider);
  disclosure_ = new DisclosureButton(qtr("Что именно отправляется"), QMargins(16, 11, 16, 11));
  column_->addWidget(disclosure_);
  connect(disclosure_, &QAbstractButton::clicked, this, &UsageStatisticsCard::toggleDetails);

  connect(&bridge, &app::ViewModelBridge::settingsChanged, this, [this] {
    const bool on = model_.settings.get().shareUsageStatistics;
    if (switch_->isOn() != on) switch_->setOn(on, true);
    refreshDetails();
  });
  lastSent_ = telemetry_.observeLastSentAt([this](const std::optional<Date>&) { refreshDetails(); });
  revision_ = telemetry_.observeRevision([this](std::int64_t) { refreshDetails(); });
  if (showsDetails_) {
    disclosure_->setOpen(true, false);
    showDetails(true, false);
  }
}

UsageStatisticsCard::~UsageStatisticsCard() = default;

QString UsageStatisticsCard::statusText(bool sharing, bool hasEndpoint, const std::optional<Date>& lastSentAt,
                                        const std::string& timeZoneId) {
  if (!sharing) return qtr("Сейчас выключено: ничего не собирается и не отправляется.");
  if (!hasEndpoint) {
    return qtr("Сервер статистики ещё не подключён — пока ничего не отправляется. Данные копятся только на этом "
               "компьютере (не больше 30 дней).");
  }
  if (lastSentAt) {
    return qtr("Последняя отправка: %@. Не чаще раза в день.",
               DisplayFormat::mediumDateShortTime(*lastSentAt, timeZoneId, app::Localization::localeTag()));
  }
  return qtr("Ещё ничего не отправлялось. Первая отправка — на следующий день, не чаще раза в день.");
}

UsageStatisticsCard::Payload UsageStatisticsCard::payload(const std::optional<std::string>& lastSent,
                                                          const std::string& next) {
  if (lastSent) return {qtr("Последняя отправка, как есть"), QString::fromStdString(*lastSent)};
  return {qtr("Следующая отправка (так она выглядит сейчас)"), QString::fromStdString(next)};
}

QString UsageStatisticsCard::identifierText(const std::string& installID) {
  std::string start = installID.substr(0, 8);
  std::transform(start.begin(), start.end(), start.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return qtr("Идентификатор: %@…", start);
}

bool UsageStatisticsCard::detailsShown() const { return detailsBox_ && detailsBox_->isShown(); }

void UsageStatisticsCard::toggleDetails() {
  detailsOpen_ = !detailsOpen_;
  const bool open = detailsOpen_ || showsDetails_;
  disclosure_->setOpen(open, true);
  showDetails(open, true);
}

void UsageStatisticsCard::showDetails(bool shown, bool animated) {
  const std::optional<ui::Animation> animation =
      animated ? ui::animationFor(this, ui::Theme::quickSpring) : std::optional<ui::Animation>();
  if (shown && !detailsBox_) {
    detailsBox_ = new ui::RevealBox(makeDetails(), false);
    detailsBox_->setOnHidden([this] { dropDetails(); });
    column_->addWidget(detailsBox_);
    refreshDetails();
  }
  if (detailsBox_) detailsBox_->setShown(shown, animation);
  updateGeometry();
}

void UsageStatisticsCard::dropDetails() {
  // Later: this may run inside the box's own frame.
  detailsBox_->deleteLater();
  detailsBox_ = nullptr;
  status_ = nullptr;
  payloadTitle_ = nullptr;
  payloadView_ = nullptr;
  identifier_ = nullptr;
  regenerate_ = nullptr;
  updateGeometry();
}

QWidget* UsageStatisticsCard::makeDetails() {
  auto* details = new QWidget;
  auto* layout = new QVBoxLayout(details);
  layout->setContentsMargins(16, 0, 16, 14);
  layout->setSpacing(12);

  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(6);
  for (const char* line : kSentLines) {
    listLayout->addWidget(new ListLine(ListLine::Mark::bullet, qtr(line), ui::Color::tovikTextSecondary));
  }
  listLayout->addWidget(new ListLine(
      ListLine::Mark::lock,
      qtr("Никогда: звук, тексты диктовок, история, словарь, названия приложений и окон, пути к файлам."),
      ui::Color::tovikText));
  layout->addWidget(list);

  status_ = new ui::TextLabel({}, ui::Font::tovikCaption, ui::Color::tovikTextSecondary);
  layout->addWidget(status_);

  auto* block = new QWidget;
  auto* blockLayout = new QVBoxLayout(block);
  blockLayout->setContentsMargins(0, 0, 0, 0);
  blockLayout->setSpacing(6);
  payloadTitle_ = new ui::TextLabel({}, ui::Font::tovikSectionLabel, ui::Color::tovikTextTertiary);
  blockLayout->addWidget(payloadTitle_);
  payloadView_ = new ui::ReadOnlyTextView;
  payloadView_->setAccessibleName(qtr("Содержимое отправки"));
  blockLayout->addWidget(new PayloadBox(payloadView_));
  layout->addWidget(block);

  auto* idRow = new QWidget;
  auto* idLayout = new QHBoxLayout(idRow);
  idLayout->setContentsMargins(0, 0, 0, 0);
  idLayout->setSpacing(10);
  identifier_ = new ui::TextLabel({}, ui::Font(ui::Font::tovikCaption.size(), ui::FontWeight::regular, ui::FontFamily::mono),
                                  ui::Color::tovikTextSecondary);
  regenerate_ = new ui::Button(qtr("Сменить идентификатор"), ui::ButtonStyle::soft(ui::Color::tovikText, true));
  connect(regenerate_, &QAbstractButton::clicked, this, [this] { telemetry_.regenerateInstallID(); });
  idLayout->addWidget(identifier_, 1, Qt::AlignVCenter);
  idLayout->addWidget(regenerate_, 0, Qt::AlignVCenter);
  layout->addWidget(idRow);
  return details;
}

void UsageStatisticsCard::refreshDetails() {
  if (!detailsBox_) return;
  status_->setText(statusText(model_.settings.get().shareUsageStatistics, endpoint_.has_value(), telemetry_.lastSentAt(),
                              DayCalendar::current().timeZoneId()));
  // Read afresh at every drawing; nothing of it is kept here.
  const Payload shown = payload(telemetry_.store().lastSentPayload(), telemetry_.nextPayloadJSON());
  payloadTitle_->setText(shown.title);
  payloadView_->setText(shown.text);
  identifier_->setText(identifierText(telemetry_.store().state().installID.toString()));
}

}  // namespace tovik::settings
