#include "app/settings/UninstallConfirmSheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <thread>
#include <utility>

#include "app/model/Localization.h"
#include "app/periphery/Uninstaller.h"
#include "app/settings/SettingsText.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/TextLabel.h"
#include "core/support/TovikPaths.h"
#include "core/text/ByteCountFormat.h"

namespace tovik::settings {
namespace {

// A part of the sheet that is not a card, inset as far as the card's shadow room reaches out.
QWidget* inset(QWidget* widget) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  const QMargins room = ui::Card::shadowRoom();
  layout->setContentsMargins(room.left(), 0, room.right(), 0);
  layout->addWidget(widget);
  return box;
}

}  // namespace

UninstallConfirmSheet::UninstallConfirmSheet(std::function<void()> onConfirm, std::function<void()> onCancel,
                                             std::optional<std::int64_t> modelsSize, QWidget* parent, Measure measure)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      onConfirm_(std::move(onConfirm)),
      onCancel_(std::move(onCancel)),
      modelsSize_(modelsSize),
      cancel_(new ui::Button(qtr("Отмена"), ui::ButtonStyle::ghost(ui::Color::tovikTextSecondary))),
      confirm_(new ui::Button(qtr("Удалить"), ui::ButtonStyle::soft(ui::Color::tovikDanger))) {
  setObjectName(QStringLiteral("UninstallConfirmSheet"));
  setWindowTitle(qtr("Удалить Tovik?"));
  setWindowModality(Qt::WindowModal);
  const QMargins room = ui::Card::shadowRoom();
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(kPadding - room.left(), kPadding, kPadding - room.right(), kPadding);
  root->setSpacing(0);

  auto* heading = new QWidget;
  auto* headingLayout = new QVBoxLayout(heading);
  headingLayout->setContentsMargins(0, 0, 0, 0);
  headingLayout->setSpacing(6);
  headingLayout->addWidget(new ui::TextLabel(qtr("Удалить Tovik?"), ui::Font::tovikHeadline, ui::Color::tovikText));
  headingLayout->addWidget(new ui::TextLabel(
      qtr("Tovik удалится с этого компьютера вместе со всем, что сохранил. Это нельзя отменить."), ui::Font::tovikBody,
      ui::Color::tovikTextSecondary));
  root->addWidget(inset(heading));
  root->addSpacing(kSpacing - room.top());

  auto* items = new QWidget;
  auto* itemsLayout = new QVBoxLayout(items);
  itemsLayout->setContentsMargins(0, 0, 0, 0);
  itemsLayout->setSpacing(12);
  itemsLayout->addWidget(item(ui::TovikIconName::trash, qtr("Приложение Tovik"), qtr("Переместится в Корзину."), nullptr));
  itemsLayout->addWidget(item(ui::TovikIconName::waveform, qtr("Модель распознавания речи"),
                              modelDetail(shownSize()), &modelDetail_));
  itemsLayout->addWidget(item(ui::TovikIconName::history, qtr("История диктовок, словарь и статистика"), std::nullopt, nullptr));
  itemsLayout->addWidget(item(ui::TovikIconName::gear, qtr("Настройки и журналы"), std::nullopt, nullptr));
  auto* card = new ui::Card(16);
  card->setContent(items);
  root->addWidget(card);
  root->addSpacing(kSpacing - room.bottom());

  auto* buttons = new QWidget;
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setSpacing(8);
  buttonsLayout->addStretch(1);
  buttonsLayout->addWidget(cancel_);
  buttonsLayout->addWidget(confirm_);
  root->addWidget(inset(buttons));

  connect(cancel_, &QAbstractButton::clicked, this, &UninstallConfirmSheet::reject);
  connect(confirm_, &QAbstractButton::clicked, this, [this] {
    if (onConfirm_) onConfirm_();
  });

  setFixedWidth(kWidth);
  root->activate();
  setFixedHeight(root->totalHeightForWidth(kWidth));
  if (!modelsSize_) startMeasuring(std::move(measure));
}

UninstallConfirmSheet::Measure UninstallConfirmSheet::defaultMeasure() {
  return [] { return app::Uninstaller::directorySize(TovikPaths::models()); };
}

QString UninstallConfirmSheet::modelDetail(std::optional<std::int64_t> size) {
  if (!size) return qtr("Считаю размер…");
  if (*size <= 0) return qtr("Не скачана.");
  return qtr("Освободится %@.", ByteCountFormat::file(*size, app::Localization::localeTag()));
}

QWidget* UninstallConfirmSheet::item(ui::TovikIconName icon, const QString& title, const std::optional<QString>& detail,
                                     ui::TextLabel** detailLabel) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new ui::IconTile(ui::AppIcon::line(icon), ui::Color::tovikTextSecondary,
                                     ui::Color::tovikSurfaceSecondary, 28),
                    0, Qt::AlignTop);
  auto* texts = new QWidget;
  auto* column = new QVBoxLayout(texts);
  // A title alone sits 5 down, level with the middle of the tile.
  column->setContentsMargins(0, detail ? 0 : 5, 0, 0);
  column->setSpacing(2);
  column->addWidget(new ui::TextLabel(title, ui::Font::tovikBodyMedium, ui::Color::tovikText));
  if (detail) {
    auto* label = new ui::TextLabel(*detail, ui::Font::tovikCaption, ui::Color::tovikTextSecondary);
    column->addWidget(label);
    if (detailLabel) *detailLabel = label;
  }
  layout->addWidget(texts, 1, Qt::AlignTop);
  return row;
}

void UninstallConfirmSheet::startMeasuring(Measure measure) {
  measuring_ = true;
  // A thread of its own that nothing joins: closing the sheet must not wait for a slow disk.
  // The result goes back to the GUI thread and finds the sheet only if it still exists.
  QPointer<UninstallConfirmSheet> sheet(this);
  std::thread([measure = std::move(measure), sheet]() mutable {
    const std::int64_t size = measure ? measure() : 0;
    if (QCoreApplication* application = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          application,
          [sheet, size] {
            if (sheet) sheet->measured(size);
          },
          Qt::QueuedConnection);
    }
  }).detach();
}

void UninstallConfirmSheet::measured(std::int64_t size) {
  measuring_ = false;
  measuredSize_ = size;
  if (modelDetail_) modelDetail_->setText(modelDetail(shownSize()));
}

void UninstallConfirmSheet::reject() {
  if (onCancel_) onCancel_();
}

void UninstallConfirmSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
}

}  // namespace tovik::settings
