#include "app/settings/AboutLinks.h"

#include "app/model/AppLinks.h"

namespace tovik::settings {

AboutLinks AboutLinks::fromBuild() {
  return AboutLinks{
      .developerName = app::AppLinks::developerName(),
      .developerWebsite = app::AppLinks::developerWebsite(),
      .productWebsite = app::AppLinks::productWebsite(),
      .updateHost = app::AppLinks::updateHost(),
      .supportEmail = app::AppLinks::supportEmail(),
      .supportTelegram = app::AppLinks::supportTelegram(),
      .telemetryEndpoint = app::AppLinks::telemetryEndpoint(),
  };
}

}  // namespace tovik::settings
