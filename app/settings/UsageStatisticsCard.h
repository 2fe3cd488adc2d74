#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

#include "core/async/Observable.h"
#include "core/support/IsoDate.h"
#include "core/telemetry/TelemetryEndpoint.h"

class QVBoxLayout;

namespace tovik::app {
class AppViewModel;
class TelemetryService;
class ViewModelBridge;
}  // namespace tovik::app
namespace tovik::ui {
class Button;
class Card;
class ReadOnlyTextView;
class RevealBox;
class TextLabel;
class Toggle;
}  // namespace tovik::ui

namespace tovik::settings {

class DisclosureButton;

// The usage-statistics card of the about page: the sharing switch (the setting), and behind a
// disclosure what is sent and never sent, whether and when it was sent, the payload itself
// (the last one sent, else the next one as it would be built now) and the start of the install
// id with a button that replaces it. It reads the statistics service and changes nothing but
// the setting and the id. The open details follow the service's revision; `showsDetails` pins
// them open (the pictures of the page). The details fade in and out with Theme::quickSpring as
// the chevron turns (ui::RevealBox); closed, they are made anew at the next opening.
class UsageStatisticsCard final : public QWidget {
  Q_OBJECT

 public:
  UsageStatisticsCard(app::ViewModelBridge& bridge, app::TelemetryService& telemetry,
                      std::optional<EndpointUrl> endpoint, bool showsDetails, QWidget* parent = nullptr);
  ~UsageStatisticsCard() override;

  // The status sentence: off, no endpoint, the last upload's date, or nothing sent yet.
  static QString statusText(bool sharing, bool hasEndpoint, const std::optional<Date>& lastSentAt,
                            const std::string& timeZoneId);
  // The payload block's title and text: the last sent payload when there is one.
  struct Payload {
    QString title;
    QString text;
  };
  static Payload payload(const std::optional<std::string>& lastSent, const std::string& next);
  // "Идентификатор: " with the first 8 characters of the lower-cased id, then "…".
  static QString identifierText(const std::string& installID);

  // Whether the details are open (or opening); they may still be fading out when not.
  bool detailsShown() const;
  ui::RevealBox* detailsBox() const { return detailsBox_; }
  DisclosureButton* disclosure() const { return disclosure_; }
  ui::Toggle* sharingSwitch() const { return switch_; }
  ui::Card* card() const { return card_; }
  // The parts of the details while they are made (null once closed and gone).
  ui::TextLabel* statusLabel() const { return status_; }
  ui::TextLabel* payloadTitle() const { return payloadTitle_; }
  ui::ReadOnlyTextView* payloadView() const { return payloadView_; }
  ui::TextLabel* identifierLabel() const { return identifier_; }
  ui::Button* regenerateButton() const { return regenerate_; }

  static constexpr int kPayloadHeight = 180;

 private:
  void toggleDetails();
  void showDetails(bool shown, bool animated);
  void dropDetails();
  QWidget* makeDetails();
  void refreshDetails();

  app::AppViewModel& model_;
  app::TelemetryService& telemetry_;
  std::optional<EndpointUrl> endpoint_;
  const bool showsDetails_;
  bool detailsOpen_ = false;
  ui::Card* card_;
  QVBoxLayout* column_;
  ui::Toggle* switch_;
  DisclosureButton* disclosure_;
  ui::RevealBox* detailsBox_ = nullptr;
  ui::TextLabel* status_ = nullptr;
  ui::TextLabel* payloadTitle_ = nullptr;
  ui::ReadOnlyTextView* payloadView_ = nullptr;
  ui::TextLabel* identifier_ = nullptr;
  ui::Button* regenerate_ = nullptr;
  Subscription lastSent_;
  Subscription revision_;
};

}  // namespace tovik::settings
