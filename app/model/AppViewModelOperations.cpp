// The operations the views call on the application state.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "app/model/AppViewModel.h"
#include "core/unicode/Unicode.h"

namespace tovik::app {

using Json = nlohmann::json;

namespace {

std::string trimmed(const std::string& text) { return unicode::toUtf8(unicode::trimmed(unicode::fromUtf8(text))); }

}  // namespace

// Two lists grow in step: the texts to store, in their original letter case, and lowercased copies
// used for comparison only. {" Foo ", "foo", "", "Bar"} gives {"Foo", "Bar"}: the first spelling
// wins.
std::vector<std::string> AppViewModel::normalize(const std::vector<std::string>& forms) {
  std::vector<std::string> kept;
  std::vector<unicode::UnicodeString> keptLowercased;
  for (const std::string& form : forms) {
    const unicode::UnicodeString text = unicode::trimmed(unicode::fromUtf8(form));
    if (text.isEmpty()) continue;
    const unicode::UnicodeString lower = unicode::lowercased(text);
    // Canonical equality makes a letter written as one code point equal to the same letter written
    // with a combining mark, which a plain comparison would keep as two forms.
    const bool seen = std::ranges::any_of(
        keptLowercased, [&](const unicode::UnicodeString& earlier) { return unicode::canonicallyEqual(earlier, lower); });
    if (seen) continue;
    kept.push_back(unicode::toUtf8(text));
    keptLowercased.push_back(lower);
  }
  return kept;
}

// The rows go before the backend is called, so rows the backend might set during its call are not
// wiped here. Without a backend only the shown list is emptied.
void AppViewModel::clearHistory() {
  history.edit([](std::vector<HistoryRow>& rows) { rows.clear(); });
  if (backend_) backend_->clearHistory();
}

void AppViewModel::deleteHistoryAndCaches() {
  history.edit([](std::vector<HistoryRow>& rows) { rows.clear(); });
  if (backend_) backend_->deleteHistoryAndCaches();
}

void AppViewModel::deleteHistoryItem(const Uuid& id) {
  history.edit([&id](std::vector<HistoryRow>& rows) { std::erase_if(rows, [&id](const HistoryRow& row) { return row.id == id; }); });
  if (backend_) backend_->deleteHistoryItem(id);
}

// Existing rows are not searched, so adding the same text twice gives two rows, each with its own
// id.
void AppViewModel::addVocabulary(const std::string& canonical, const std::vector<std::string>& spokenForms) {
  std::string text = trimmed(canonical);
  if (text.empty()) return;
  VocabularyRow row{Uuid::random(), std::move(text), normalize(spokenForms)};
  vocabulary.edit([&row](std::vector<VocabularyRow>& rows) { rows.push_back(std::move(row)); });
}

// Takes the row by value because it is trimmed, normalised and finally moved into the list.
// Nothing is written until the checks have passed, so a refused row leaves the stored one as it
// was.
void AppViewModel::updateVocabulary(VocabularyRow row) {
  const std::vector<VocabularyRow>& rows = vocabulary.get();
  auto found = std::ranges::find_if(rows, [&row](const VocabularyRow& each) { return each.id == row.id; });
  if (found == rows.end()) return;
  // As when adding, a written form that trims to nothing (blanks, line breaks) is refused: an
  // empty one would make the cleaner delete its spoken forms from dictations.
  row.canonical = trimmed(row.canonical);
  if (row.canonical.empty()) return;
  // The iterator belongs to the read-only view of the list; the index carries the position over to
  // the mutable list that the edit hands out.
  const auto index = static_cast<std::size_t>(found - rows.begin());
  row.spokenForms = normalize(row.spokenForms);
  vocabulary.edit([&](std::vector<VocabularyRow>& edited) { edited[index] = std::move(row); });
}

// No direct backend call, unlike deleteHistoryItem: the edited list reaches the backend through
// the tracked member. An unknown id removes nothing but still counts as an edit.
void AppViewModel::deleteVocabulary(const Uuid& id) {
  vocabulary.edit(
      [&id](std::vector<VocabularyRow>& rows) { std::erase_if(rows, [&id](const VocabularyRow& row) { return row.id == id; }); });
}

void AppViewModel::setInterfaceLanguage(InterfaceLanguage language) {
  if (language == interfaceLanguage.get()) return;
  interfaceLanguage.set(language);
  // Writes to the environment's domain; the overload without a domain would use the process's
  // profile domain instead.
  InterfaceLanguages::store(language, environment_.defaults);
  noteSettingsSave();
}

void AppViewModel::chooseUsageStatistics(bool share) {
  // Recorded even when `share` equals the present setting, and before the edit, so that whatever
  // the edit sets off already finds the choice marked as made.
  environment_.defaults.set(usageStatisticsChoiceKey, true);
  noteSettingsSave();
  settings.edit([share](AppSettings& edited) { edited.shareUsageStatistics = share; });
}

// Handles the first user-facing permission that is not granted, then returns. With the microphone
// granted and accessibility not, the loop skips the first, requests the second and leaves the flow
// on. Only a pass that finds all of them granted reaches the end of the flow.
void AppViewModel::askForNextPermission() {
  const PermissionsState state = permissions.get();
  for (PermissionKind kind : PermissionKinds::userFacing) {
    const PermissionStatus status = state.status(kind);
    if (status == PermissionStatus::granted) continue;
    if (!backend_) return;
    if (kind == PermissionKind::microphone && status == PermissionStatus::denied) {
      backend_->openPermissionSettings(kind);
    } else {
      backend_->requestPermission(kind);
    }
    return;
  }
  guidedPermissionFlow.set(false);
  if (bringOnboardingToFront) bringOnboardingToFront();
}

// After this call `fnKeyIsFree` holds a value. Only the integer 0 means free; 1, the text "0", an
// absent value or an unset function all give false.
void AppViewModel::refreshFnKeyState() {
  const std::optional<Json> value = environment_.fnUsageType ? environment_.fnUsageType() : std::nullopt;
  const bool free = value && value->is_number_integer() && value->get<std::int64_t>() == 0;
  fnKeyIsFree.set(free);
}

void AppViewModel::relaunch(std::optional<int> resumingOnboardingAt) {
  // Written before the start, since the new instance may look for the step as soon as it runs.
  if (resumingOnboardingAt) environment_.defaults.set(onboardingResumeStepKey, *resumingOnboardingAt);
  const RelaunchSeam& seam = environment_.relaunch;
  if (seam.endSession) seam.endSession();
  // An unset start function counts as a failed start, so this instance never quits without a
  // successor.
  const bool started = seam.startNewInstance && seam.startNewInstance();
  if (!started) {
    log(TovikLog::Level::error, "Relaunch: the new instance did not start; this one keeps running");
    if (seam.beginSessionAgain) seam.beginSessionAgain();
    return;
  }
  log(TovikLog::Level::info, "Relaunch: the new instance started; quitting");
  // Quits after this call has returned to its caller, as a reply to the start would.
  environment_.executor.post([quit = seam.quit] {
    if (quit) quit();
  });
}

std::optional<int> AppViewModel::takeOnboardingResumeStep() {
  // Only a step of this domain: a fallback could not be removed, and would come back.
  if (!environment_.defaults.contains(onboardingResumeStepKey)) return std::nullopt;
  const std::optional<Json> value = environment_.defaults.value(onboardingResumeStepKey);
  // Removed before the value is checked, so a malformed one is dropped too and not met again at
  // each launch.
  environment_.defaults.remove(onboardingResumeStepKey);
  if (!value || !value->is_number_integer()) return std::nullopt;
  const auto step = value->get<std::int64_t>();
  // The stored number has 64 bits: 3000000000 would not survive the cast to int and is refused
  // here. Negative steps within int pass through to the caller.
  if (step < std::numeric_limits<int>::min() || step > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(step);
}

void AppViewModel::openKeyboardSettings() {
  log(TovikLog::Level::info, "Keyboard settings: this desktop has no keyboard pane to open");
}

void AppViewModel::performHUDNoticeAction() {
  // Works on a copy, because the backend may assign `dictationState` during the call, which clears
  // the tracked action.
  const std::optional<HUDNoticeAction> action = hudNoticeAction.get();
  if (action && backend_) backend_->performHUDNoticeAction(*action);
}

}  // namespace tovik::app
