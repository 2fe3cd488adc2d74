/*
 * Pins the sentences the interface shows, by building values and errors and comparing the text
 * they produce. Russian is the language in force unless a LanguageGuard switches it for its scope,
 * and a text is composed at the moment it is asked for, so the place of a guard decides what a
 * check sees. The first tests compare exact sentences for key checks, downloads, engine errors and
 * failed insertions; the middle ones cover reports and row types. The catalogue tests then hold
 * for the translation tables as a whole: English forms, matching placeholders and no words foreign
 * to this desktop.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "app/model/AppSettings.h"
#include "app/model/HotkeyCheck.h"
#include "app/model/UnsavedChanges.h"
#include "app/model/UserFacingText.h"
#include "app/model/ViewRows.h"
#include "core/error/Error.h"
#include "core/error/ErrorCode.h"
#include "core/support/JsonCoding.h"
#include "speech/TokenRanks.h"
#include "speech/WhisperAudio.h"
#include "speech/WhisperModel.h"
#include "speech/MLXWhisperError.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/tensor/TensorError.h"
#include "system/insertion/TextInserter.h"
#include "tests/app/model/ForeignWords.h"
#include "tests/app/model/LanguageGuard.h"

namespace tovik::app {
namespace {

using Live = TriggerWatch::LiveStatus;
using Check = HotkeyKeyCheck;

// The endpoint handed to the download messages. Its host would appear only for an unreachable
// server that the failure itself does not name.
const std::string kHub = "https://huggingface.co";

// Takes the error by value and stores it under its static type, so message() receives an
// exception_ptr as a throw would produce it and has to find the type itself. Pass the concrete
// error: through a reference to a base class, E would be the base and the rest would be sliced
// off.
template <typename E>
std::string textOf(E error) {
  return UserFacingText::message(std::make_exception_ptr(std::move(error)));
}

// Runs without a guard, so the Russian sentences are expected. A missing value selects another
// sentence and is not printed: status 0 reads as an invalid answer and not as error (0), and 0
// bytes drops the amount from the disk sentence. Technical detail stays out as well, as the text
// given to other() shows.
TEST(KeyCheckAndUserFacingTexts, Table) {
  using M = KeyModifiers;
  // Both strings are made when the row is, so the language that counts is the one in force at the
  // array, not at the loop.
  struct Case {
    std::string actual;
    std::string expected;
  };
  // Modifier names keep a fixed order whatever the order of the flags: command | shift gives
  // "Shift, Super". Sizes are decimal and rounded: 1620000000 bytes is 1,62 ГБ, 864000000 is 864
  // МБ and 1500 is 2 КБ. An unreachable server is named by the host that comes with the failure,
  // or else by the host of the endpoint, without its port 8443 or its path /mirror.
  const Case cases[] = {
      // Modifier names, in the fixed order with the Linux names.
      {Check::displayNames(M::control | M::option | M::fn), "Control, Alt, fn"},
      {Check::displayNames(M::command | M::shift), "Shift, Super"},
      {Check::displayNames(M::shift), "Shift"},
      {Check::displayNames(M()), ""},
      // Key-check verdicts from the monitor's live status.
      {Check::from(Live{Live::Kind::otherModifiers, M::shift | M::command}).text(),
       "Tovik видит клавишу, но система сообщает, что зажата Shift, Super"},
      {Check::from(Live{Live::Kind::notPressed, {}}).text(),
       "Нажмите клавишу. Если здесь ничего не меняется, система её не видит."},
      {Check::from(Live{Live::Kind::notDelivered, {}}).text(), "Система видит нажатие, но до Tovik оно не доходит"},
      {Check::from(Live{Live::Kind::notDeliveredSecureInput, {}}).text(),
       "Система видит нажатие, но сейчас включён защищённый ввод"},
      {Check::from(Live{Live::Kind::otherKeyCode, {}}).text(), "Tovik получает нажатие, но как другую клавишу"},
      {Check::from(Live{Live::Kind::notAccepted, {}}).text(), "Tovik видит клавишу, но не принимает нажатие"},
      {Check::from(Live{Live::Kind::accepted, {}}).text(), "Tovik видит нажатие"},
      // Download failures.
      {UserFacingText::message(ModelDownloadFailure::serverError(503), kHub),
       "Сервер загрузки ответил ошибкой (503). Попробуйте позже."},
      {UserFacingText::message(ModelDownloadFailure::serverError(0), kHub),
       "Сервер загрузки ответил некорректно. Попробуйте позже."},
      {UserFacingText::message(ModelDownloadFailure::diskFull(0), kHub),
       "Не хватает места на диске. Освободите место и повторите."},
      {UserFacingText::message(ModelDownloadFailure::diskFull(1'620'000'000), kHub),
       "Не хватает места на диске: нужно 1,62 ГБ. Освободите место и повторите."},
      {UserFacingText::message(ModelDownloadFailure::other("POSIX.5 secret detail"), kHub),
       "Не удалось скачать модель. Повторите или сообщите о проблеме."},
      {UserFacingText::message(ModelDownloadFailure::noNetwork(), kHub),
       "Нет подключения к интернету. Проверьте сеть и повторите."},
      {UserFacingText::message(ModelDownloadFailure::serverUnreachable(), "https://hub.example.net:8443/mirror"),
       "Не удаётся связаться с сервером загрузки (hub.example.net). Возможно, он недоступен из вашей сети — "
       "попробуйте позже или через другую сеть."},
      {UserFacingText::message(ModelDownloadFailure::serverUnreachable("cdn.example.org"), "https://hub.example.net/"),
       "Не удаётся связаться с сервером загрузки (cdn.example.org). Возможно, он недоступен из вашей сети — "
       "попробуйте позже или через другую сеть."},
      {UserFacingText::message(ModelDownloadFailure::checksumMismatch(), kHub),
       "Скачанный файл повреждён — контрольная сумма не совпала. Повторите загрузку."},
      // Engine errors: the same server sentence, a different space sentence.
      {textOf(MLXWhisperModelError::httpStatus(503, "https://hub/x")),
       "Сервер загрузки ответил ошибкой (503). Попробуйте позже."},
      {textOf(MLXWhisperModelError::notEnoughSpace(864'000'000)), "Недостаточно места на диске: нужно 864 МБ."},
      {textOf(MLXWhisperModelError::notEnoughSpace(1'500)), "Недостаточно места на диске: нужно 2 КБ."},
      {textOf(MLXWhisperModelError::notInstalled("m")), "Модель распознавания не скачана."},
      {textOf(MLXWhisperModelError::modelNotFound("m")), "Модель не найдена на сервере загрузки. Попробуйте позже."},
      {textOf(MLXWhisperModelError::invalidResponse("u")), "Сервер загрузки ответил некорректно. Попробуйте позже."},
      {textOf(MLXWhisperModelError::integrityCheckFailed("f")), "Скачанный файл повреждён. Попробуйте скачать ещё раз."},
      {textOf(MLXWhisperModelError::unsafePath("../x")), "Файлы модели повреждены. Удалите модель и скачайте заново."},
      {textOf(MLXWhisperModelError::cancelled()), "Загрузка отменена."},
      {textOf(speech::WhisperModelError(speech::WhisperModelError::Case::missingFile, "config.json")),
       "Файлы модели неполные. Удалите модель и скачайте заново."},
      {textOf(speech::WhisperModelError(speech::WhisperModelError::Case::notAFile, "config.json")),
       "Файл модели config.json — не обычный файл. Удалите модель и скачайте заново."},
      {textOf(speech::WhisperModelError(speech::WhisperModelError::Case::tooLarge, "weights.safetensors")),
       "Файл модели weights.safetensors слишком большой. Удалите модель и скачайте заново."},
      {textOf(speech::WhisperModelError(speech::WhisperModelError::Case::badConfig, "x")),
       "Файлы модели повреждены. Удалите модель и скачайте заново."},
      {textOf(speech::WhisperModelError(speech::WhisperModelError::Case::unsupportedQuantization, "3")),
       "Эта версия модели не поддерживается. Удалите модель и скачайте заново."},
      {textOf(speech::MLXWhisperError::notPrepared()), "Модель распознавания не загружена."},
      {textOf(speech::MLXWhisperError::unloaded()), "Модель выгружена."},
      {textOf(speech::MLXWhisperError::nonFinite()), "Распознавание не удалось: модель выдала недопустимые числа."},
      {textOf(speech::MLXWhisperError::modelFileChanged()), "Распознавание не удалось: файл модели изменился на диске."},
      {textOf(speech::WhisperTokenizerError::malformedVocabulary("x")), "Приложение повреждено — переустановите Tovik."},
      {textOf(speech::WhisperAudio::AudioError::missingResource("mel_filters")),
       "Приложение повреждено — переустановите Tovik."},
      {textOf(speech::WhisperAudio::AudioError::unsupportedMels(100)),
       "Эта версия модели не поддерживается. Удалите модель и скачайте заново."},
      // An error no table names: its own description.
      {textOf(CancellationError()), "Операция отменена."},
      {textOf(Error("InsertError", "noTarget", "Некуда вставить текст.")), "Некуда вставить текст."},
      {textOf(std::runtime_error("plain")), "plain"},
      {UserFacingText::Capture::engineStartFailed("устройство занято"),
       "Не удалось запустить захват звука: устройство занято"},
      // Model titles.
      {UserFacingText::modelTitle({ModelCatalog::defaultModelID, "x", 0, "", "", {}}), "Whisper Turbo"},
      {UserFacingText::modelTitle({ModelCatalog::legacyFP16ModelID, "x", 0, "", "", {}}), "Whisper Turbo (fp16)"},
      {UserFacingText::modelTitle({"mlx-community/whisper-small", "Whisper Small", 0, "", "", {}}), "Whisper Small"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The notice of a failed insertion names the key that pastes, in the target, what the insertion
// left for it: the whole text, or the rest of a typing that stopped part-way, whose notice says
// why it stopped, never that the target did not answer when it did.
TEST(InsertionNotices, NameTheTargetsPasteKeyAndWhyTheTypingStopped) {
  // Like textOf(), it keeps the concrete type of the error, but it hands back the exception_ptr,
  // which is what afterFailure() takes.
  const auto error = [](auto e) { return std::make_exception_ptr(std::move(e)); };
  // Both errors carry the text that was not typed. The notice does not quote it; it calls it the
  // rest and names the key that pastes it.
  const std::exception_ptr notResponding = error(KeyEventPostingError::targetNotResponding("мир."));
  const std::exception_ptr cannotContinue = error(KeyEventPostingError::typingCannotContinue("мир."));
  // After these failures none of the text is in the target, so one sentence serves them all. An
  // unrelated runtime_error and a null pointer belong here too: the notice must be usable for an
  // error it does not know and for no error at all.
  const std::exception_ptr nothingInserted[] = {
      error(KeyEventPostingError::eventSourceUnavailable()),  error(KeyEventPostingError::eventCreationFailed()),
      error(TextInserter::InsertError::emptyText()),          error(TextInserter::InsertError::accessibilityNotGranted()),
      error(TextInserter::InsertError::noTarget()),           error(TextInserter::InsertError::pasteNotTaken()),
      error(std::runtime_error("the display went away")),     nullptr,
  };
  struct Paste {
    InsertionFallback where;
    std::string key;
  };
  // The key depends on where the text was left, not on the failure: a terminal's paste needs Shift
  // as well, and the primary selection has a key of its own.
  const Paste pastes[] = {{InsertionFallback::clipboard, "Ctrl+V"},
                          {InsertionFallback::terminalClipboard, "Ctrl+Shift+V"},
                          {InsertionFallback::primarySelection, "Shift+Insert"}};
  // Each place gets 2 + 8 + 1 = 11 checks, 33 in all. The place may change only the key at the
  // end, never the choice of sentence.
  for (const Paste& paste : pastes) {
    SCOPED_TRACE(paste.key);
    EXPECT_EQ(UserFacingText::Insertion::afterFailure(notResponding, paste.where),
              "Окно не отвечает — остаток: " + paste.key);
    EXPECT_EQ(UserFacingText::Insertion::afterFailure(cannotContinue, paste.where),
              "Набор прерван — остаток: " + paste.key);
    for (const std::exception_ptr& failure : nothingInserted) {
      EXPECT_EQ(UserFacingText::Insertion::afterFailure(failure, paste.where), "Не вставлено — нажмите " + paste.key);
    }
    EXPECT_EQ(UserFacingText::Insertion::textCopied(paste.where), "Текст скопирован — вставьте " + paste.key);
  }

  // Holds English until the end of the test. It has to stand before the array below, whose texts
  // are composed as it is initialised; placed after it, they would still be Russian.
  testing::LanguageGuard english(UiLanguage::en);
  struct Case {
    std::string actual, expected;
  };
  const Case cases[] = {
      {UserFacingText::Insertion::afterFailure(notResponding, InsertionFallback::primarySelection),
       "App not responding — rest: Shift+Insert"},
      {UserFacingText::Insertion::afterFailure(cannotContinue, InsertionFallback::terminalClipboard),
       "Couldn't go on typing — rest: Ctrl+Shift+V"},
      {UserFacingText::Insertion::afterFailure(error(TextInserter::InsertError::pasteNotTaken()),
                                               InsertionFallback::clipboard),
       "Could not insert — press Ctrl+V"},
      {UserFacingText::Insertion::textCopied(InsertionFallback::clipboard), "Text copied — paste it with Ctrl+V"},
      {UserFacingText::Insertion::textCopied(InsertionFallback::primarySelection),
       "Text copied — paste it with Shift+Insert"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// A weights file that installed but cannot be read, does not fit the model, was cut, grown or
// written since, or holds values no trained model has: the damaged-model sentence in the interface's language, never the error's own Russian
// description with its offsets (those are for the log).
TEST(KeyCheckAndUserFacingTexts, DamagedWeightsGetTheDamagedModelSentenceInEitherLanguage) {
  // Three error types with different codes lead to one sentence, because the remedy is the same:
  // delete the model and download it again. The second strings, with sizes and tensor names, must
  // not appear in it.
  const std::exception_ptr errors[] = {
      std::make_exception_ptr(
          speech::SafetensorsError("truncated", "header length 17213509941841362798 exceeds the file size 863659156")),
      std::make_exception_ptr(speech::SafetensorsError("badHeader", "header is not valid JSON")),
      std::make_exception_ptr(speech::ParameterUpdateError("shapeMismatch", "decoder.token_embedding.weight")),
      std::make_exception_ptr(speech::WhisperModelError(speech::WhisperModelError::Case::resized, "weights.safetensors")),
      std::make_exception_ptr(speech::WhisperModelError(speech::WhisperModelError::Case::changed, "weights.safetensors")),
      std::make_exception_ptr(
          speech::WhisperModelError(speech::WhisperModelError::Case::untrained, "decoder.ln.weight: all zero")),
  };
  for (const std::exception_ptr& error : errors) {
    // The expected sentence is the same in each round, so the error's code is needed to tell which
    // one failed.
    SCOPED_TRACE(ErrorCode::code(error));
    EXPECT_EQ(UserFacingText::message(error), "Файлы модели повреждены. Удалите модель и скачайте заново.");
    // Stands after the Russian check and ends with the round, so the next error starts in Russian
    // again. Asking twice about the same exception_ptr shows that the language is chosen at the
    // call and not fixed in the error.
    testing::LanguageGuard english(UiLanguage::en);
    EXPECT_EQ(UserFacingText::message(error), "The model files are damaged. Delete the model and download it again.");
  }
}

TEST(KeyCheckAndUserFacingTexts, OtherModifiersAreEqualOnlyWithTheSameNames) {
  // The names take part in equality, so a change of the held modifiers is a new verdict even
  // though the kind stays the same. The extra parentheses keep the comma inside the braces from
  // splitting the macro's arguments.
  EXPECT_EQ(Check::from(Live{Live::Kind::otherModifiers, KeyModifiers::shift}),
            (Check{Check::Kind::otherModifiers, "Shift"}));
  EXPECT_NE(Check::from(Live{Live::Kind::otherModifiers, KeyModifiers::shift}),
            Check::from(Live{Live::Kind::otherModifiers, KeyModifiers::control}));
  // A null argument gives no verdict at all, which is different from the verdict that the key is
  // not pressed.
  EXPECT_EQ(Check::of(nullptr), std::nullopt);
}

TEST(HotkeyReport, VerdictFollowsTheSnapshotAndTheSectionCarriesItsItems) {
  // One snapshot passes through all the rows, and each row changes only what differs from the row
  // before, so their order is part of the test.
  HotkeySnapshot snapshot;
  struct Case {
    std::function<void(HotkeySnapshot&)> set;
    const char* verdict;
  };
  // Each row clears the previous obstacle and sets up the next. Row 4, for instance, switches
  // secure input off before it sets 6 unseen events, and row 5 puts those back to 0 before it
  // marks a missed press. A row that forgot to clear would leave two causes at once, and the
  // verdict would depend on which is looked at first. The last row, with 2 presses seen and 2
  // begun, reaches "да".
  const Case cases[] = {
      {[](HotkeySnapshot&) {}, "нет"},
      {[](HotkeySnapshot& s) { s.tapExists = true; }, "нет: перехват выключен"},
      {[](HotkeySnapshot& s) { s.tapEnabled = true, s.secureInputNow = true; }, "нет: включён защищённый ввод"},
      {[](HotkeySnapshot& s) { s.secureInputNow = false, s.unseenSystemKeyEvents = 6; }, "нет: перехват не получает нажатия"},
      {[](HotkeySnapshot& s) { s.unseenSystemKeyEvents = 0, s.missedSinceLastPress = true; }, "нет: нажатия не распознаны"},
      {[](HotkeySnapshot& s) { s.missedSinceLastPress = false; }, "не проверено: нажатий ещё не было"},
      {[](HotkeySnapshot& s) { s.triggerDownCount = 2, s.pressBeganCount = 2; }, "да"},
  };
  for (const Case& c : cases) {
    c.set(snapshot);
    HotkeyReport report = HotkeyReport::from(snapshot);
    EXPECT_EQ(report.verdict, c.verdict);
    EXPECT_EQ(report.section.title, "Клавиша диктовки: подробно");
    // The section must carry the snapshot's items unchanged at every stage, and even a default
    // snapshot has some to show.
    EXPECT_EQ(report.section.items, snapshot.reportItems());
    EXPECT_FALSE(report.section.items.empty());
  }
}

TEST(ViewRows, PermissionsAndReadiness) {
  // The third permission may be denied and the whole still counts as granted. An unknown status in
  // the first place is enough to refuse, so unknown is treated as not granted.
  EXPECT_TRUE((PermissionsState{PermissionStatus::granted, PermissionStatus::granted, PermissionStatus::denied}.allGranted()));
  EXPECT_FALSE((PermissionsState{PermissionStatus::unknown, PermissionStatus::granted, PermissionStatus::granted}.allGranted()));
  EXPECT_EQ(ASRReadiness::failed("M").detail(), "M");
  EXPECT_EQ(ASRReadiness::ready().detail(), std::nullopt);
  EXPECT_EQ(ASRReadiness::downloading().detail(), std::nullopt);
  EXPECT_EQ(ASRReadiness::ready().blockingMessage(), std::nullopt);
  EXPECT_EQ(ASRReadiness::preparing(true).blockingMessage(), "Модель ещё готовится (первый раз — несколько минут)…");
  // The flag and the fraction are part of equality, so progress from 0.25 to 0.5 is seen as a
  // change although the kind stays the same.
  EXPECT_NE(ASRReadiness::preparing(true), ASRReadiness::preparing(false));
  EXPECT_NE(ModelStatus::downloading(0.5), ModelStatus::downloading(0.25));
  // The reason given to failed() passes through as it is in either language; only the title is
  // translated.
  testing::LanguageGuard english(UiLanguage::en);
  EXPECT_EQ(ASRReadiness::failed("M").detail(), "M");
  EXPECT_EQ(ASRReadiness::failed("M").title(), "The model didn't load");
}

TEST(ViewRows, MicrophoneOptionsHashAndCompareBothFields) {
  // Four entries with one exact duplicate leave 3. Two microphones of the same name, or two names
  // under one id, must stay apart, so neither field alone may decide equality.
  std::unordered_set<MicrophoneOption> options{{"usb-1", "Blue"}, {"usb-1", "Blue"}, {"usb-1", "Yeti"}, {"usb-2", "Blue"}};
  EXPECT_EQ(options.size(), 3u);
}

TEST(ViewRows, VocabularyRowRoundTripAndRequiredKeys) {
  VocabularyRow row{Uuid::random(), "Kubernetes", {"кубернетес", "кубер"}};
  nlohmann::json json = row;
  EXPECT_EQ(json.get<VocabularyRow>(), row);
  // A missing key is an error and not an empty list, so an incomplete stored row is not taken for
  // a word without spoken forms.
  json.erase("spokenForms");
  EXPECT_THROW(json.get<VocabularyRow>(), DecodingError);
}

// Every text of these values in both languages: English must differ from the Russian key
// (fn aside, which is not translated) and keep the key's placeholders in kind and number.
std::vector<std::string> everyText() {
  // The settings object is reused and altered in the loops below, so each hint has to be collected
  // before the next key or mode is set.
  AppSettings settings = AppSettings::defaults({"ru"});
  std::vector<std::string> texts;
  for (HotkeyChoice choice : {HotkeyChoice::rightControl, HotkeyChoice::rightOption, HotkeyChoice::rightCommand}) {
    texts.push_back(title(choice));
    texts.push_back(keyName(choice));
    texts.push_back(keyNameAfterPressing(choice));
    settings.hotkey = choice;
    // These hints are composed from both the key and the mode, so they are collected for each
    // pair, while the key's names above need only the key.
    for (ActivationMode mode : ActivationModes::allCases) {
      settings.mode = mode;
      texts.push_back(settings.hotkeyHint());
      texts.push_back(settings.practiceHint());
    }
    texts.push_back(settings.finishHint(true));
    texts.push_back(settings.finishHint(false));
  }
  for (ActivationMode mode : ActivationModes::allCases) texts.push_back(detail(mode));
  for (HistoryRetention retention : HistoryRetentions::allCases) texts.push_back(title(retention));
  for (PermissionKind kind : PermissionKinds::allCases) {
    texts.push_back(title(kind));
    texts.push_back(detail(kind));
  }
  for (PermissionStatus status : {PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::unknown}) {
    texts.push_back(title(status));
  }
  for (const ASRReadiness& readiness : {ASRReadiness::preparing(false), ASRReadiness::preparing(true),
                                        ASRReadiness::failed("M"), ASRReadiness::notInstalled(),
                                        ASRReadiness::downloading(), ASRReadiness::ready()}) {
    texts.push_back(readiness.title());
    // The detail of a failed state is the raw "M" passed in, the same in both languages, and would
    // fail the check that the two forms differ.
    if (readiness.kind != ASRReadiness::Kind::failed) {
      if (auto detail = readiness.detail()) texts.push_back(*detail);
    }
    if (auto blocking = readiness.blockingMessage()) texts.push_back(*blocking);
  }
  // Walks the kinds by number from 0 up to accepted, so a kind declared after accepted would not
  // be collected.
  for (int kind = 0; kind <= static_cast<int>(Check::Kind::accepted); ++kind) {
    texts.push_back(Check{static_cast<Check::Kind>(kind), "Shift"}.text());
  }
  HotkeySnapshot snapshot;
  texts.push_back(HotkeyReport::from(snapshot).verdict);
  texts.push_back(HotkeyReport::from(snapshot).section.title);
  // serverError() and diskFull() are given both a real number and 0, because each of these picks a
  // different sentence and both need a translation.
  for (const ModelDownloadFailure& failure :
       {ModelDownloadFailure::serverError(503), ModelDownloadFailure::serverError(0), ModelDownloadFailure::diskFull(5),
        ModelDownloadFailure::diskFull(0), ModelDownloadFailure::other("x"), ModelDownloadFailure::noNetwork(),
        ModelDownloadFailure::serverUnreachable(), ModelDownloadFailure::checksumMismatch()}) {
    texts.push_back(UserFacingText::message(failure, kHub));
  }
  // The one-letter details here are inserted untranslated; the sentence around them is what has to
  // differ.
  texts.push_back(UserFacingText::Capture::engineStartFailed("d"));
  texts.push_back(UserFacingText::Capture::deviceSelectionFailed("d"));
  texts.push_back(UserFacingText::Capture::unsupportedInputFormat());
  texts.push_back(UserFacingText::Capture::alreadyRecording());
  texts.push_back(UserFacingText::Capture::noInputDevice());
  texts.push_back(UserFacingText::Insertion::emptyText());
  texts.push_back(UserFacingText::Insertion::accessibilityNotGranted());
  texts.push_back(UserFacingText::Insertion::eventSourceUnavailable());
  texts.push_back(UserFacingText::Insertion::eventCreationFailed());
  texts.push_back(UserFacingText::Insertion::passwordField());
  texts.push_back(UserFacingText::Insertion::textCopied(InsertionFallback::terminalClipboard));
  // One failure for each notice: not responding, could not go on, and not inserted. One place is
  // enough, since it changes only the key that is named.
  for (const std::exception_ptr& failure : {std::make_exception_ptr(KeyEventPostingError::targetNotResponding("x")),
                                            std::make_exception_ptr(KeyEventPostingError::typingCannotContinue("x")),
                                            std::make_exception_ptr(TextInserter::InsertError::pasteNotTaken())}) {
    texts.push_back(UserFacingText::Insertion::afterFailure(failure, InsertionFallback::terminalClipboard));
  }
  texts.push_back(UserFacingText::Recognition::notPrepared());
  texts.push_back(UserFacingText::Recognition::unloaded());
  texts.push_back(UserFacingText::Recognition::nonFinite());
  texts.push_back(UserFacingText::Recognition::modelFileChanged());
  // Errors of different kinds may give the same text: unsafePath, resized and truncated all end in
  // the damaged-model sentence. Repeats in the list are therefore expected.
  for (auto error : {std::make_exception_ptr(MLXWhisperModelError::notInstalled("m")),
                     std::make_exception_ptr(MLXWhisperModelError::modelNotFound("m")),
                     std::make_exception_ptr(MLXWhisperModelError::integrityCheckFailed("m")),
                     std::make_exception_ptr(MLXWhisperModelError::notEnoughSpace(5)),
                     std::make_exception_ptr(MLXWhisperModelError::unsafePath("m")),
                     std::make_exception_ptr(MLXWhisperModelError::cancelled()),
                     std::make_exception_ptr(speech::WhisperModelError(speech::WhisperModelError::Case::missingFile, "")),
                     std::make_exception_ptr(speech::WhisperModelError(speech::WhisperModelError::Case::notAFile, "x")),
                     std::make_exception_ptr(speech::WhisperModelError(speech::WhisperModelError::Case::tooLarge, "x")),
                     std::make_exception_ptr(speech::WhisperModelError(speech::WhisperModelError::Case::resized, "x")),
                     std::make_exception_ptr(speech::SafetensorsError("truncated", "x")),
                     std::make_exception_ptr(speech::WhisperTokenizerError::missingResource("x")),
                     std::make_exception_ptr(TextInserter::InsertError::passwordField())}) {
    texts.push_back(UserFacingText::message(error));
  }
  UnsavedChanges unsaved;
  unsaved.fail(UnsavedChanges::Store::history, "");
  texts.push_back(unsaved.message());
  // The object still remembers the failed history, so this second message is composed with two
  // stores unsaved, unlike the first.
  unsaved.fail(UnsavedChanges::Store::settings, "/home/user/.config/Tovik");
  texts.push_back(unsaved.message());
  texts.push_back(UnsavedChanges::notice());
  return texts;
}

// Hands over the function and not its result, because a list built beforehand would hold the texts
// of one language only.
TEST(Catalogue, EveryTextHasAnEnglishFormThatDiffers) { testing::expectEveryTextHasAnEnglishForm(everyText); }

TEST(Catalogue, EveryTranslationKeepsItsKeysPlaceholders) {
  // Finds keys entered twice: insert() reports false for the second one. With two translations for
  // one key, the text shown would depend on how the table is searched.
  std::set<std::string_view> keys;
  for (const auto& [key, english] : Localization::englishTable()) {
    SCOPED_TRACE(std::string(key));
    EXPECT_TRUE(keys.insert(key).second) << "duplicate key";
    // The key is the Russian sentence itself, so an equal English text means that the entry was
    // not translated.
    EXPECT_NE(key, english);
    // The kinds are compared in sequence, because arguments are filled in order. A key with %@ and
    // then %lld gives "sd"; a translation that swaps them gives "ds" and fails here.
    EXPECT_EQ(Localization::placeholderKinds(key), Localization::placeholderKinds(english));
  }
}

// No text of the catalogue, in either language, names what this desktop does not have: the
// original platform, its settings, its key glyphs, or fn as the key in use; nor do the key
// hints, whatever key is stored.
TEST(Catalogue, NoTextNamesTheOriginalPlatformsThings) {
  auto expectNone = [](std::string_view text) {
    const std::optional<std::string> word = testing::foreignWord(text);
    // The message after the macro is evaluated only when the expectation fails, so *word is read
    // only when there is a word.
    EXPECT_FALSE(word.has_value()) << "«" << *word << "» in: " << text;
  };
  for (const auto& [key, english] : Localization::englishTable()) {
    expectNone(key);
    expectNone(english);
  }
  // These entries carry their Russian and English texts side by side, apart from the key, so both
  // have to be checked.
  for (const Localization::KeyedText& entry : Localization::keyedTable()) {
    expectNone(entry.russian);
    expectNone(entry.english);
  }
  // Hints are composed at run time from a key and a mode, so checking the tables does not cover
  // the finished text. The guard lasts one round and makes the same loops run in each language.
  for (UiLanguage language : {UiLanguage::ru, UiLanguage::en}) {
    testing::LanguageGuard guard(language);
    AppSettings settings = AppSettings::defaults({"ru"});
    // Takes all the choices, not just the three keys named in everyText(), because a stored
    // setting may hold any of them and its hint must still pass.
    for (HotkeyChoice choice : HotkeyChoices::allCases) {
      settings.hotkey = choice;
      for (ActivationMode mode : ActivationModes::allCases) {
        settings.mode = mode;
        expectNone(settings.hotkeyHint());
        expectNone(settings.practiceHint());
      }
      expectNone(settings.finishHint(true));
      // Asks for the key in use and not the stored one, since the stored choice may be a key that
      // these texts must not name.
      expectNone(keyNameAfterPressing(settings.keyInUse()));
    }
    for (PermissionKind kind : PermissionKinds::allCases) expectNone(title(kind));
  }
  // The check itself sees each word.
  for (const char* foreign : {"Модель Mac", "после нажатия fn", "Hold Fn and speak", "«Мониторинг ввода»",
                              "Universal Access", "fn свободна: да"}) {
    // Without this, a check that never matches would let the loops above pass. Both spellings, fn
    // and Fn, have to be caught.
    EXPECT_TRUE(testing::foreignWord(foreign).has_value()) << foreign;
  }
  for (const char* ours : {"Machine", "Компьютер", "Слежение за клавишей диктовки (XInput2): да"}) {
    // Machine begins with the letters of Mac but is another word, so a match on the beginning
    // alone would be wrong.
    EXPECT_FALSE(testing::foreignWord(ours).has_value()) << ours;
  }
}

TEST(Catalogue, FormattingFillsPlaceholdersInOrderAndAMismatchBreaksIt) {
  // %@ counts as s and %lld as d, while %d adds nothing to the result. A translation that writes
  // %d for %lld is therefore caught: "d" against an empty list of kinds.
  EXPECT_EQ(Localization::placeholderKinds("a %@ b %lld c %d"), "sd");
  // The number is given as std::int64_t, the type that %lld takes; arguments are used up from left
  // to right.
  EXPECT_EQ(Localization::format("(%lld) %@", {std::int64_t{503}, std::string("x")}), "(503) x");
  // A text that asks for a number where a name is given shows neither: the reason the
  // placeholders of a translation must match its key's.
  EXPECT_EQ(Localization::format("(%lld)", {std::string("x")}), "()");
  // With too few arguments the second placeholder becomes empty; it neither stays visible nor
  // causes an error.
  EXPECT_EQ(Localization::format("%@ and %@", {std::string("x")}), "x and ");
  // A key that the catalogue does not have serves as the text itself, with its placeholders
  // filled. It therefore stays Russian after the switch to English below, so a forgotten entry
  // shows up as an untranslated sentence and not as a blank.
  EXPECT_EQ(tr("Не описанный текст %@", "x"), "Не описанный текст x");
  testing::LanguageGuard english(UiLanguage::en);
  EXPECT_EQ(tr("Не описанный текст %@", "x"), "Не описанный текст x");
  EXPECT_EQ(tr("Сервер загрузки ответил ошибкой (%lld). Попробуйте позже.", 503),
            "The download server returned an error (503). Try again later.");
  // The number follows the language as well: the same byte count that reads 1,62 ГБ in Russian has
  // a decimal point and GB here.
  EXPECT_EQ(UserFacingText::message(ModelDownloadFailure::diskFull(1'620'000'000), kHub),
            "Not enough disk space: 1.62 GB needed. Free up space and try again.");
}

}  // namespace
}  // namespace tovik::app
