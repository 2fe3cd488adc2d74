/*
 * Turns exceptions, download failures and insertion results into translated sentences for the
 * user. message() rethrows the exception to learn its type and passes it to the helper for that
 * type, which picks a sentence by the error's case; what has no sentence here falls back to the
 * error's own description or to DictationController::describe(). Sentences that several paths need
 * are small functions, so the same condition reads the same wherever it is reported. Nothing here
 * keeps state.
 */
#include "app/model/UserFacingText.h"

#include "app/model/Localization.h"
#include "core/dictation/DictationController.h"
#include "core/telemetry/TelemetryEndpoint.h"
#include "core/text/ByteCountFormat.h"
#include "speech/MLXWhisperError.h"
#include "speech/TokenRanks.h"
#include "speech/WhisperAudio.h"
#include "speech/WhisperModel.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/tensor/TensorError.h"
#include "system/insertion/TextInserter.h"

namespace tovik::app::UserFacingText {
namespace {

// Formats by the interface's language, so that the number and unit match the sentence around them.
std::string fileSize(std::int64_t bytes) { return ByteCountFormat::file(bytes, Localization::localeTag()); }

std::string serverError(long status) {
  // The format's %lld needs a 64-bit argument, while long is narrower on some platforms.
  return tr("Сервер загрузки ответил ошибкой (%lld). Попробуйте позже.", static_cast<std::int64_t>(status));
}
std::string invalidResponse() { return tr("Сервер загрузки ответил некорректно. Попробуйте позже."); }
std::string damagedApplication() { return tr("Приложение повреждено — переустановите Tovik."); }
// Used for weights with an unsupported quantization and for an unsupported mel count: in both the
// remedy is another download of the model, not a reinstall.
std::string unsupportedModel() { return tr("Эта версия модели не поддерживается. Удалите модель и скачайте заново."); }
std::string damagedModelFiles() { return tr("Файлы модели повреждены. Удалите модель и скачайте заново."); }

// The switch has no default, so a compiler can warn when a case is added without a sentence; the
// description after it serves a value outside the listed cases. The other helpers follow the same
// pattern.
std::string modelError(const MLXWhisperModelError& error) {
  using Case = MLXWhisperModelError::Case;
  switch (error.kind()) {
    case Case::notInstalled: return tr("Модель распознавания не скачана.");
    case Case::modelNotFound: return tr("Модель не найдена на сервере загрузки. Попробуйте позже.");
    case Case::httpStatus: return serverError(error.status());
    case Case::invalidResponse: return invalidResponse();
    case Case::integrityCheckFailed: return tr("Скачанный файл повреждён. Попробуйте скачать ещё раз.");
    case Case::notEnoughSpace: return tr("Недостаточно места на диске: нужно %@.", fileSize(error.bytes()));
    // The user is told of damaged files, as the remedy is the same: delete the model and download
    // it again.
    case Case::unsafePath: return damagedModelFiles();
    case Case::cancelled: return tr("Загрузка отменена.");
  }
  return error.description();
}

std::string weightsError(const speech::WhisperModelError& error) {
  switch (error.errorCase()) {
    case speech::WhisperModelError::Case::missingFile: return tr("Файлы модели неполные. Удалите модель и скачайте заново.");
    case speech::WhisperModelError::Case::badConfig: return damagedModelFiles();
    case speech::WhisperModelError::Case::unsupportedQuantization: return unsupportedModel();
    case speech::WhisperModelError::Case::notAFile:
      // The payload fills the place of the file's name in the sentence, here and in the next case.
      return tr("Файл модели %@ — не обычный файл. Удалите модель и скачайте заново.", error.payload());
    case speech::WhisperModelError::Case::tooLarge:
      return tr("Файл модели %@ слишком большой. Удалите модель и скачайте заново.", error.payload());
    case speech::WhisperModelError::Case::resized:
    case speech::WhisperModelError::Case::changed:
    // Three different findings share one sentence because the user can do the same about each.
    case speech::WhisperModelError::Case::untrained: return damagedModelFiles();
  }
  return error.description();
}

// The cases with a sentence of their own take it from Insertion, so the wording is kept in one
// place.
std::string insertError(const TextInserter::InsertError& error) {
  switch (error.errorCase()) {
    case TextInserter::InsertError::Case::emptyText: return Insertion::emptyText();
    case TextInserter::InsertError::Case::accessibilityNotGranted: return Insertion::accessibilityNotGranted();
    case TextInserter::InsertError::Case::passwordField: return Insertion::passwordField();
    case TextInserter::InsertError::Case::noTarget:
    case TextInserter::InsertError::Case::pasteNotTaken: break;  // their notices name the paste by hand
  }
  return error.description();
}

// The key that pastes what a failed insertion left for the user in the target.
std::string pasteKey(InsertionFallback where) {
  // The key depends on where the text was left: terminals commonly take Ctrl+V as a control
  // character and paste with Ctrl+Shift+V, and the primary selection is pasted with Shift+Insert.
  // The remaining cases, nowhere included, get Ctrl+V.
  switch (where) {
    case InsertionFallback::terminalClipboard: return "Ctrl+Shift+V";
    case InsertionFallback::primarySelection: return "Shift+Insert";
    case InsertionFallback::clipboard:
    case InsertionFallback::nowhere: break;
  }
  return "Ctrl+V";
}

std::string audioError(const speech::WhisperAudio::AudioError& error) {
  switch (error.errorCase()) {
    // A shipped file that is missing or broken: only a reinstall mends it.
    case speech::WhisperAudio::AudioError::Case::missingResource:
    case speech::WhisperAudio::AudioError::Case::malformedResource: return damagedApplication();
    // Concerns the model and not a shipped file, hence a new download instead of a reinstall.
    case speech::WhisperAudio::AudioError::Case::unsupportedMels: return unsupportedModel();
  }
  return error.description();
}

}  // namespace

std::string message(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so null must leave before the try.
  if (!error) return DictationController::describe(error);
  try {
    std::rethrow_exception(error);
  } catch (const MLXWhisperModelError& e) {
    return modelError(e);
  } catch (const speech::WhisperModelError& e) {
    return weightsError(e);
  } catch (const speech::MLXWhisperError& e) {
    // Uses the Recognition functions, so an exception and a direct call give the same words.
    switch (e.errorCase()) {
      case speech::MLXWhisperError::Case::notPrepared: return Recognition::notPrepared();
      case speech::MLXWhisperError::Case::unloaded: return Recognition::unloaded();
      case speech::MLXWhisperError::Case::nonFinite: return Recognition::nonFinite();
      case speech::MLXWhisperError::Case::modelFileChanged: return Recognition::modelFileChanged();
    }
    return e.description();
  } catch (const speech::SafetensorsError&) {
    // Weights that install but cannot be read or do not fit: the detail is for the log.
    return damagedModelFiles();
  } catch (const speech::ParameterUpdateError&) {
    return damagedModelFiles();
  } catch (const speech::WhisperTokenizerError&) {
    // Unlike the weights errors above, this one asks for a reinstall of the application, not for
    // another download of the model.
    return damagedApplication();
  } catch (const speech::WhisperAudio::AudioError& e) {
    return audioError(e);
  } catch (const TextInserter::InsertError& e) {
    return insertError(e);
  } catch (...) {
    // Passes on the original pointer, which still holds the exception with its type.
    return DictationController::describe(error);
  }
}

std::string message(const ModelDownloadFailure& failure, const std::string& hubEndpoint) {
  using Kind = ModelDownloadFailure::Kind;
  switch (failure.kind()) {
    // A status of 1 or more is shown in the sentence, so 503 gives "(503)"; 0 or less means there
    // is no code to show, and the reply is called invalid.
    case Kind::serverError: return failure.status() >= 1 ? serverError(failure.status()) : invalidResponse();
    case Kind::diskFull:
      // The size is named only when it is known; with 0 bytes the sentence leaves it out instead
      // of asking for zero.
      if (failure.bytes() >= 1) {
        return tr("Не хватает места на диске: нужно %@. Освободите место и повторите.", fileSize(failure.bytes()));
      }
      return tr("Не хватает места на диске. Освободите место и повторите.");
    case Kind::other: return tr("Не удалось скачать модель. Повторите или сообщите о проблеме.");
    case Kind::noNetwork: return tr("Нет подключения к интернету. Проверьте сеть и повторите.");
    case Kind::serverUnreachable: {
      // The host that failed, which after a redirect is not the hub's; the hub's when the
      // failure names none.
      std::string host = failure.host();
      if (host.empty()) {
        // Only the host is shown, taken from the parsed address. If the address does not parse or
        // has no host, its whole text is shown, so the brackets are empty only when hubEndpoint is
        // empty too.
        std::optional<EndpointUrl> url = TelemetryEndpoint::parseURL(hubEndpoint);
        host = url && !url->host.empty() ? url->host : hubEndpoint;
      }
      return tr(
          "Не удаётся связаться с сервером загрузки (%@). Возможно, он недоступен из вашей сети — попробуйте позже "
          "или через другую сеть.",
          host);
    }
    case Kind::checksumMismatch: return tr("Скачанный файл повреждён — контрольная сумма не совпала. Повторите загрузку.");
  }
  // The same sentence as for Kind::other, for a value outside the listed kinds.
  return tr("Не удалось скачать модель. Повторите или сообщите о проблеме.");
}

// Two catalogue ids have fixed titles, which are not translated; any other model keeps the title
// from its own record.
std::string modelTitle(const MLXWhisperModelInfo& model) {
  if (model.id == ModelCatalog::defaultModelID) return "Whisper Turbo";
  if (model.id == ModelCatalog::legacyFP16ModelID) return "Whisper Turbo (fp16)";
  return model.title;
}

namespace Capture {
// The detail is inserted as given, without translation; the same holds for the device selection
// below.
std::string engineStartFailed(const std::string& detail) { return tr("Не удалось запустить захват звука: %@", detail); }
std::string deviceSelectionFailed(const std::string& detail) { return tr("Не удалось выбрать микрофон: %@", detail); }
std::string unsupportedInputFormat() { return tr("Этот микрофон не поддерживается. Выберите другой в настройках."); }
std::string alreadyRecording() { return tr("Запись уже идёт."); }
std::string noInputDevice() { return tr("Микрофон не найден."); }
}  // namespace Capture

namespace Insertion {
std::string emptyText() { return tr("Нечего вставлять."); }
std::string accessibilityNotGranted() { return tr("Нет доступа «Специальные возможности» — вставка невозможна."); }
std::string eventSourceUnavailable() { return tr("Не удалось создать источник событий клавиатуры."); }
std::string eventCreationFailed() { return tr("Не удалось создать событие клавиатуры."); }
std::string passwordField() { return tr("Текст не вставляется в поле пароля."); }
// For terminalClipboard the sentence ends with "Ctrl+Shift+V", for primarySelection with
// "Shift+Insert".
std::string textCopied(InsertionFallback where) { return tr("Текст скопирован — вставьте %@", pasteKey(where)); }
// Gives a reason only for a KeyEventPostingError with a sentence of its own. A null error, another
// exception type and the remaining cases all arrive at the general sentence at the end, which
// still names the key.
std::string afterFailure(const std::exception_ptr& error, InsertionFallback where) {
  const std::string key = pasteKey(where);
  try {
    if (error) std::rethrow_exception(error);
  } catch (const KeyEventPostingError& e) {
    switch (e.errorCase()) {
      // This sentence and the next speak of the remainder: typing stopped part of the way, and the
      // key pastes what is left.
      case KeyEventPostingError::Case::targetNotResponding: return tr("Окно не отвечает — остаток: %@", key);
      case KeyEventPostingError::Case::typingCannotContinue: return tr("Набор прерван — остаток: %@", key);
      case KeyEventPostingError::Case::eventSourceUnavailable:
      case KeyEventPostingError::Case::eventCreationFailed:
      case KeyEventPostingError::Case::targetLost: break;  // delivered as a lost focus, with its own notice
    }
  } catch (...) {
  }
  return tr("Не вставлено — нажмите %@", key);
}
}  // namespace Insertion

namespace Recognition {
// Also what message() returns for the matching MLXWhisperError cases, so a change of wording here
// shows in both places.
std::string notPrepared() { return tr("Модель распознавания не загружена."); }
std::string unloaded() { return tr("Модель выгружена."); }
std::string nonFinite() { return tr("Распознавание не удалось: модель выдала недопустимые числа."); }
std::string modelFileChanged() { return tr("Распознавание не удалось: файл модели изменился на диске."); }
}  // namespace Recognition

}  // namespace tovik::app::UserFacingText
