/*
 * Turns what the hotkey monitor knows about the dictation key into words for the user. The live
 * check goes from the monitor's status to a kind, and the text is looked up only when asked for,
 * so it follows the language in force at that moment. The report takes a snapshot instead and
 * translates its verdict and section title while being built. Neither type holds on to the
 * monitor.
 */
#include "app/model/HotkeyCheck.h"

#include <array>
#include <utility>

#include "app/model/Localization.h"
#include "system/hotkey/HotkeyMonitor.h"

namespace tovik::app {

// Kinds map one to one. Names are filled in for otherModifiers alone, the one kind for which the
// comparison operator looks at them.
HotkeyKeyCheck HotkeyKeyCheck::from(const TriggerWatch::LiveStatus& status) {
  using Live = TriggerWatch::LiveStatus::Kind;
  switch (status.kind) {
    case Live::otherModifiers: return {Kind::otherModifiers, displayNames(status.others)};
    case Live::notPressed: return {Kind::notPressed, {}};
    case Live::notDelivered: return {Kind::notDelivered, {}};
    case Live::notDeliveredSecureInput: return {Kind::secureInput, {}};
    case Live::otherKeyCode: return {Kind::otherKeyCode, {}};
    case Live::notAccepted: return {Kind::notAccepted, {}};
    case Live::accepted: return {Kind::accepted, {}};
  }
  // Reached only by a value outside the enumeration; the default check then reads as notPressed.
  return {};
}

std::optional<HotkeyKeyCheck> HotkeyKeyCheck::of(HotkeyMonitor* monitor) {
  if (!monitor) return std::nullopt;
  std::optional<TriggerWatch::LiveStatus> status = monitor->liveStatus();
  if (!status) return std::nullopt;
  return from(*status);
}

// The table, not the set, decides the order: fn and shift held together give "Shift, fn". The
// names are not translated.
std::string HotkeyKeyCheck::displayNames(KeyModifiers modifiers) {
  // Option and Command are Alt and Super on a PC keyboard.
  static const std::array<std::pair<KeyModifiers, const char*>, 5> kNames = {{
      {KeyModifiers::shift, "Shift"},
      {KeyModifiers::control, "Control"},
      {KeyModifiers::option, "Alt"},
      {KeyModifiers::command, "Super"},
      {KeyModifiers::fn, "fn"},
  }};
  std::string names;
  for (const auto& [member, name] : kNames) {
    if (!modifiers.contains(member)) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

// The Russian texts double as catalogue keys, so a text changed here needs the same change in the
// English table.
std::string HotkeyKeyCheck::text() const {
  switch (kind) {
    case Kind::otherModifiers: return tr("Tovik видит клавишу, но система сообщает, что зажата %@", names);
    case Kind::notPressed: return tr("Нажмите клавишу. Если здесь ничего не меняется, система её не видит.");
    case Kind::notDelivered: return tr("Система видит нажатие, но до Tovik оно не доходит");
    case Kind::secureInput: return tr("Система видит нажатие, но сейчас включён защищённый ввод");
    case Kind::otherKeyCode: return tr("Tovik получает нажатие, но как другую клавишу");
    case Kind::notAccepted: return tr("Tovik видит клавишу, но не принимает нажатие");
    case Kind::accepted: return tr("Tovik видит нажатие");
  }
  return {};
}

// Only `ok` yields a plain yes and `untested` says that nothing is known yet; the other five
// verdicts say no, four of them with the cause. Verdict and details come from the same snapshot,
// so they describe the same moment.
HotkeyReport HotkeyReport::from(const HotkeySnapshot& snapshot) {
  using Verdict = HotkeySnapshot::Verdict;
  std::string verdict;
  switch (snapshot.verdict()) {
    case Verdict::noTap: verdict = tr("нет"); break;
    case Verdict::tapOff: verdict = tr("нет: перехват выключен"); break;
    case Verdict::secureInput: verdict = tr("нет: включён защищённый ввод"); break;
    case Verdict::deaf: verdict = tr("нет: перехват не получает нажатия"); break;
    case Verdict::missedPresses: verdict = tr("нет: нажатия не распознаны"); break;
    case Verdict::untested: verdict = tr("не проверено: нажатий ещё не было"); break;
    case Verdict::ok: verdict = tr("да"); break;
  }
  return HotkeyReport{verdict, DiagnosticsReport::Section{tr("Клавиша диктовки: подробно"), snapshot.reportItems()}};
}

HotkeyReport HotkeyReport::make(HotkeyMonitor& monitor) { return from(monitor.snapshot()); }

}  // namespace tovik::app
