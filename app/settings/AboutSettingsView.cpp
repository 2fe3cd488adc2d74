#include "app/settings/AboutSettingsView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

#include "app/model/AppViewModel.h"
#include "app/periphery/AppUpdater.h"
#include "app/settings/AboutParts.h"
#include "app/viewbase/ConfirmationDialog.h"
#include "app/settings/DisclosureButton.h"
#include "app/settings/PageColumn.h"
#include "app/settings/PageHeader.h"
#include "app/settings/SettingsText.h"
#include "app/settings/SpeechModelRow.h"
#include "app/settings/SupportSection.h"
#include "app/settings/UninstallConfirmSheet.h"
#include "app/settings/UsageStatisticsCard.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/RevealBox.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/SettingRow.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::settings {
namespace {

ui::Card* cardOf(QWidget* content, int padding) {
  auto* card = new ui::Card(padding);
  card->setContent(content);
  return card;
}

ui::Card* singleRowCard(ui::SettingRow* row) { return cardOf(row, 0); }

}  // namespace

AboutSettingsView::AboutSettingsView(app::ViewModelBridge& bridge, AboutServices services, AboutLinks links,
                                     bool showsAcknowledgements, bool showsUsageDetails, QWidget* parent)
    : SettingsPage(parent),
      bridge_(bridge),
      model_(bridge.viewModel()),
      services_(std::move(services)),
      links_(std::move(links)),
      showsAcknowledgements_(showsAcknowledgements),
      showsUsageDetails_(showsUsageDetails) {
  setObjectName(QStringLiteral("about"));
  addPart(new PageHeader(qtr("Приватность и о программе"), std::nullopt));
  identity_ = new IdentityBlock(links_);
  addPart(identity_);

  auto* speech = new SettingsSection(qtr("Распознавание речи"));
  modelRow_ = new SpeechModelRow(bridge_, services_.modelHub);
  speech->addRow(modelRow_);
  addSection(speech);

  addSection(makeUpdates());
  support_ = new SupportSection(model_, links_);
  addSection(support_);
  addSection(makePrivacy());
  addSection(makeTail());
}

AboutSettingsView::~AboutSettingsView() {
  // The questions belong to the window; they go with the page that asked.
  delete sheet_.data();
  delete deleteDialog_.data();
}

QString AboutSettingsView::updatesSubtitle(bool checks, bool hasPendingUpdate, const std::string& updateHost) {
  if (!checks) return qtr("В этой сборке проверка обновлений выключена.");
  if (hasPendingUpdate) return qtr("Доступна новая версия.");
  return qtr("Tovik сам узнаёт на %@, вышла ли новая версия. Отправляется только номер версии — ни звука, ни текста.",
             updateHost);
}

QWidget* AboutSettingsView::makeUpdates() {
  auto* section = new SettingsSection(qtr("Обновления"));
  updateButton_ = new ui::Button(qtr("Проверить обновления…"), ui::ButtonStyle::soft(ui::Color::tovikText, true));
  versionRow_ = new ui::SettingRow(qtr("Версия %@", model_.appVersion()), QString(), updateButton_);
  section->addRow(versionRow_);
  connect(updateButton_, &QAbstractButton::clicked, this, [this] {
    // A disabled updater (QA runs) has nothing to check with.
    if (services_.updater && services_.updater->enabled()) {
      window()->activateWindow();
      services_.updater->checkForUpdates();
    }
  });
  if (services_.updater) {
    canCheck_ = services_.updater->observeCanCheckForUpdates([this](bool) { followUpdater(); });
    pending_ = services_.updater->observeHasPendingUpdate([this](bool) { followUpdater(); });
  }
  followUpdater();
  return section;
}

void AboutSettingsView::followUpdater() {
  const bool canCheck = services_.updater ? services_.updater->canCheckForUpdates() : true;
  const bool checks = !services_.updater || services_.updater->checksForUpdates();
  const bool pending = services_.updater && services_.updater->hasPendingUpdate();
  // Without a feed the button stays as the tray panel's row has it: there, and disabled.
  updateButton_->setEnabled(canCheck);
  versionRow_->subtitleLabel()->setText(updatesSubtitle(checks, pending, links_.updateHost));
}

QWidget* AboutSettingsView::makePrivacy() {
  auto* column = new PageColumn;
  column->addPart(new ui::SectionLabel(qtr("Приватность")), 0);

  auto* lines = new QWidget;
  auto* linesLayout = new QVBoxLayout(lines);
  linesLayout->setContentsMargins(0, 0, 0, 0);
  linesLayout->setSpacing(14);
  linesLayout->addWidget(makePrivacyLine(
      "lock.fill", qtr("Звук и текст не покидают ваш компьютер."),
      qtr("Распознавание и очистка текста выполняются на этом компьютере. Никакого облака.")));
  linesLayout->addWidget(makePrivacyLine(
      "antenna.radiowaves.left.and.right.slash", qtr("Без вашего согласия ничего не отправляется."),
      qtr("Tovik выходит в интернет, чтобы скачать модель и проверить обновления. Статистика — только если вы "
          "включите «Помогать улучшать Tovik», отчёт о проблеме — только когда вы сами его отправите.")));
  linesLayout->addWidget(makePrivacyLine(
      "clock.arrow.circlepath", qtr("История удаляется сама."),
      qtr("Хранится только на этом компьютере и стирается через выбранный срок. Можно не хранить вовсе.")));
  column->addCard(cardOf(lines, 18), PageMetrics::kLabelToCard);

  if (services_.telemetry) {
    usageCard_ = new UsageStatisticsCard(bridge_, *services_.telemetry, links_.telemetryEndpoint, showsUsageDetails_);
    column->addCard(usageCard_, 10);
  }

  deleteHistory_ = new ui::Button(qtr("Удалить…"), ui::ButtonStyle::soft(ui::Color::tovikDanger, true));
  connect(deleteHistory_, &QAbstractButton::clicked, this, &AboutSettingsView::askDeleteHistory);
  column->addCard(singleRowCard(new ui::SettingRow(
                      qtr("Удалить историю и кэш"),
                      qtr("Стирает историю диктовок и временные файлы. Словарь, настройки и модель остаются."),
                      deleteHistory_)),
                  10);
  return column;
}

QWidget* AboutSettingsView::makeTail() {
  tail_ = new PageColumn;
  disclosure_ = new DisclosureButton(qtr("Благодарности и лицензии"), QMargins(4, 0, 4, 0));
  disclosure_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* disclosureRow = new QWidget;
  auto* disclosureLayout = new QHBoxLayout(disclosureRow);
  disclosureLayout->setContentsMargins(0, 0, 0, 0);
  disclosureLayout->addWidget(disclosure_);
  disclosureLayout->addStretch(1);
  tail_->addPart(disclosureRow, 0);
  connect(disclosure_, &QAbstractButton::clicked, this, &AboutSettingsView::toggleAcknowledgements);

  acknowledgementsBox_ = new ui::RevealBox(cardOf(new AcknowledgementsList, 16), showsAcknowledgements_);
  tail_->addCard(acknowledgementsBox_, 10);
  acknowledgementsBox_->setShown(showsAcknowledgements_, std::nullopt);  // the column shows what it is given
  disclosure_->setOpen(showsAcknowledgements_, false);

  uninstall_ = new ui::Button(qtr("Удалить Tovik…"), ui::ButtonStyle::soft(ui::Color::tovikDanger, true));
  connect(uninstall_, &QAbstractButton::clicked, this, &AboutSettingsView::showUninstallSheet);
  tail_->addCard(singleRowCard(new ui::SettingRow(
                     qtr("Удалить Tovik"),
                     qtr("Приложение, модель, история, словарь и настройки — всё, что Tovik сохранил на этом компьютере."),
                     uninstall_)),
                 PageMetrics::kSectionSpacing);
  return tail_;
}

UninstallConfirmSheet* AboutSettingsView::uninstallSheet() const { return sheet_.data(); }

ConfirmationDialog* AboutSettingsView::deleteDialog() const { return deleteDialog_.data(); }

bool AboutSettingsView::acknowledgementsShown() const { return acknowledgementsBox_->isShown(); }

void AboutSettingsView::toggleAcknowledgements() {
  acknowledgementsOpen_ = !acknowledgementsOpen_;
  const bool open = acknowledgementsOpen_ || showsAcknowledgements_;
  disclosure_->setOpen(open, true);
  if (open == acknowledgementsShown()) return;
  acknowledgementsBox_->setShown(open, ui::animationFor(this, ui::Theme::quickSpring));
  tail_->relayout();
  updateGeometry();
}

void AboutSettingsView::askDeleteHistory() {
  if (deleteDialog_) return;
  deleteDialog_ = ConfirmationDialog::ask(
      qtr("Удалить историю и кэш?"),
      qtr("Удалятся все записи истории и временные файлы Tovik. Словарь, настройки и модель останутся. Это нельзя "
          "отменить."),
      qtr("Удалить"),
      [model = model_.weak_from_this()] {
        if (auto state = model.lock()) state->deleteHistoryAndCaches();
      },
      this);
}

void AboutSettingsView::showUninstallSheet() {
  if (sheet_) return;
  sheet_ = new UninstallConfirmSheet(
      [this] {
        closeUninstallSheet();
        app::TovikBackend* backend = model_.backend();
        if (backend && services_.uninstall) services_.uninstall(*backend, services_.isQARun);
      },
      [this] { closeUninstallSheet(); }, std::nullopt, window(), services_.measureModels);
  sheet_->open();
  sheet_->cancelButton()->setFocus(Qt::OtherFocusReason);
}

void AboutSettingsView::closeUninstallSheet() {
  if (!sheet_) return;
  UninstallConfirmSheet* sheet = sheet_.data();
  sheet_ = nullptr;
  sheet->hide();
  sheet->deleteLater();
}

}  // namespace tovik::settings
