#include "app/settings/SupportSection.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "app/model/AppLinks.h"
#include "app/model/AppViewModel.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsText.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/SettingRow.h"

namespace tovik::settings {
namespace {

ui::Button* softButton(const QString& title) {
  return new ui::Button(title, ui::ButtonStyle::soft(ui::Color::tovikText, true));
}

}  // namespace

SupportSection::SupportSection(app::AppViewModel& model, const AboutLinks& links, QWidget* parent)
    : QWidget(parent), report_(softButton(qtr("Сообщить…"))), mail_(softButton(qtr("Написать"))) {
  auto* section = new SettingsSection(qtr("Поддержка"));
  card_ = section->card();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(section);

  section->addRow(new ui::SettingRow(
      qtr("Сообщить о проблеме"),
      qtr("Соберёт диагностику: версии, состояние модели и разрешений, журнал Tovik. Вы увидите всё перед отправкой."),
      report_));
  connect(report_, &QAbstractButton::clicked, this, [model = model.weak_from_this()] {
    if (auto state = model.lock(); state && state->openProblemReport) state->openProblemReport(ProblemReportOrigin::settings);
  });

  const QString email = QString::fromStdString(links.supportEmail);
  section->addRow(new ui::SettingRow(qtr("Почта"), email, mail_));
  connect(mail_, &QAbstractButton::clicked, this, [email] {
    const QUrl url(QStringLiteral("mailto:") + email, QUrl::StrictMode);
    if (url.isValid() && !email.isEmpty()) QDesktopServices::openUrl(url);
  });

  if (links.supportTelegram) {
    chat_ = softButton(qtr("Открыть"));
    const std::string handle = app::AppLinks::supportTelegramHandle(links.supportTelegram).value_or(links.supportTelegram->text);
    section->addRow(new ui::SettingRow(QStringLiteral("Telegram"), QString::fromStdString(handle), chat_));
    const QUrl chat(QString::fromStdString(links.supportTelegram->text));
    connect(chat_, &QAbstractButton::clicked, this, [chat] { QDesktopServices::openUrl(chat); });
  }
}

}  // namespace tovik::settings
