#pragma once

#include <exception>
#include <string>

#include "core/contracts/Contracts.h"
#include "speech/models/ModelCatalog.h"
#include "speech/models/ModelDownloadFailure.h"

// What the user reads when something in the engine fails, and how catalogue models are
// titled. Sizes are written in the interface language's locale.
namespace tovik::app::UserFacingText {

// The sentence for an engine error; an error no table covers gives its own description.
std::string message(const std::exception_ptr& error);
// `hubEndpoint` is the model hub address the model manager downloads from; the unreachable
// sentence names the host the failure names, or else the hub's.
std::string message(const ModelDownloadFailure& failure, const std::string& hubEndpoint);
// "Whisper Turbo" and "Whisper Turbo (fp16)" for the two turbo ids, else the catalogue title.
std::string modelTitle(const MLXWhisperModelInfo& model);

// Sentences of capture, insertion, key-posting and recognition-runtime errors, for the
// components that raise them to map their cases onto.
namespace Capture {
std::string engineStartFailed(const std::string& detail);
std::string deviceSelectionFailed(const std::string& detail);
std::string unsupportedInputFormat();
std::string alreadyRecording();
std::string noInputDevice();
}  // namespace Capture
namespace Insertion {
std::string emptyText();
std::string accessibilityNotGranted();
std::string eventSourceUnavailable();
std::string eventCreationFailed();
std::string passwordField();
// The notice of a dictation whose target lost the focus first: the text is where `where`
// says, named by the key that pastes it into what has the focus now.
std::string textCopied(InsertionFallback where);
// The notice for `error` of a failed insertion, naming the key that pastes what it left where
// `where` says: typing that stopped part-way says why (the target did not answer, or typing
// could not go on) and that the rest waits there; any other failure, that nothing was inserted.
// Each fits the HUD's one line whole.
std::string afterFailure(const std::exception_ptr& error, InsertionFallback where);
}  // namespace Insertion
namespace Recognition {
std::string notPrepared();
std::string unloaded();
std::string nonFinite();
std::string modelFileChanged();
}  // namespace Recognition

}  // namespace tovik::app::UserFacingText
