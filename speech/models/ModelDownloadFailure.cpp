/*
 * Reduces an exception of any type to one failure value with a stable text code. classify rethrows
 * the exception to learn its type: model errors are mapped by their case and URL errors by their
 * number, while other errors are searched for a full disk before they end as `other`. An empty
 * result means cancellation and must not be shown as a failure.
 */
#include "speech/models/ModelDownloadFailure.h"

#include <cerrno>
#include <system_error>

#include "core/error/Error.h"
#include "core/error/ErrorCode.h"
#include "core/net/HttpClient.h"
#include "core/net/UrlLoadingError.h"
#include "speech/models/MLXWhisperModelError.h"

namespace tovik {

namespace {

using Failure = std::optional<ModelDownloadFailure>;

bool isSpaceErrno(std::int64_t code) { return code == ENOSPC || code == EDQUOT; }

Failure fromModelError(const MLXWhisperModelError& error) {
  using Case = MLXWhisperModelError::Case;
  switch (error.kind()) {
    case Case::notInstalled:
    case Case::unsafePath: return ModelDownloadFailure::other("MLXWhisperModelError");
    case Case::modelNotFound:
    // Status 0 marks a server failure without an HTTP status to show; its code reads
    // "download.serverError.0".
    case Case::invalidResponse: return ModelDownloadFailure::serverError(0);
    case Case::httpStatus: return ModelDownloadFailure::serverError(error.status());
    case Case::integrityCheckFailed: return ModelDownloadFailure::checksumMismatch();
    case Case::notEnoughSpace: return ModelDownloadFailure::diskFull(error.bytes());
    case Case::cancelled: return std::nullopt;
  }
  return ModelDownloadFailure::other("MLXWhisperModelError");
}

// Only an exception that also derives from std::nested_exception, as std::throw_with_nested makes
// them, has a cause to give. The null pointer returned for others ends the walk in isOutOfSpace.
std::exception_ptr underlying(const std::exception& error) {
  const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
  return nested ? nested->nested_ptr() : nullptr;
}

Failure fromURLError(std::int64_t code, const std::exception& error) {
  // Asked before the switch, so a number accepted here never reaches the cases below.
  if (serverAnsweredWrongly(code)) return ModelDownloadFailure::serverError(0);
  switch (code) {
    case -999: return std::nullopt;
    case -1009: case -1005: case -1020: case -1018: case -1019: return ModelDownloadFailure::noNetwork();
    case -1003: case -1004: case -1006: case -1001: case -1200: case -1202: case -1201: case -1204:
    case -1203: case -1205: case -2000: return ModelDownloadFailure::serverUnreachable(failingHost(error));
    case -3000: case -3003:
      // With ENOSPC nested inside, -3000 becomes diskFull; without it the switch is left and the
      // result is other("URLError.-3000").
      if (ModelDownloadFailure::isOutOfSpace(underlying(error))) return ModelDownloadFailure::diskFull(0);
      break;
    default: break;
  }
  return ModelDownloadFailure::other("URLError." + std::to_string(code));
}

}  // namespace

// Each pass rethrows one error of the chain, tests it and steps to its cause; a null pointer at
// the start or the end gives false.
bool ModelDownloadFailure::isOutOfSpace(const std::exception_ptr& error) {
  for (std::exception_ptr current = error; current;) {
    try {
      std::rethrow_exception(current);
    } catch (const std::system_error& e) {
      const std::error_category& category = e.code().category();
      // The number is an errno only in these two categories; in another one the same value means a
      // different error.
      if ((category == std::generic_category() || category == std::system_category()) &&
          isSpaceErrno(e.code().value())) {
        return true;
      }
      current = underlying(e);
    } catch (const Error& e) {
      if (e.platformCode() && e.platformCode()->domain == "POSIX" && isSpaceErrno(e.platformCode()->code)) return true;
      current = underlying(e);
    } catch (const std::exception& e) {
      current = underlying(e);
    } catch (...) {
      return false;
    }
  }
  return false;
}

std::optional<ModelDownloadFailure> ModelDownloadFailure::classify(const std::exception_ptr& error) {
  try {
    // `error` must not be null, since rethrowing a null exception_ptr is undefined. The first
    // matching handler wins, so the one for std::exception has to stay below the one for Error,
    // which derives from it.
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return std::nullopt;
  } catch (const MLXWhisperModelError& e) {
    return fromModelError(e);
  } catch (const Error& e) {
    if (e.platformCode() && e.platformCode()->domain == ErrorCode::urlDomain) return fromURLError(e.platformCode()->code, e);
    if (isOutOfSpace(error)) return diskFull(0);
    return other(ErrorCode::code(e));
  } catch (const std::exception& e) {
    if (isOutOfSpace(error)) return diskFull(0);
    return other(ErrorCode::code(e));
  } catch (...) {
    return other(ErrorCode::code(error));
  }
}

// Host and byte count stay out of the code, so equal failures share one text whatever the server
// or size: status 503 gives "download.serverError.503".
std::string ModelDownloadFailure::code() const {
  switch (kind_) {
    case Kind::serverError: return "download.serverError." + std::to_string(status_);
    case Kind::diskFull: return "download.diskFull";
    case Kind::other: return "download.other." + detail_;
    case Kind::noNetwork: return "download.noNetwork";
    case Kind::serverUnreachable: return "download.serverUnreachable";
    case Kind::checksumMismatch: return "download.checksumMismatch";
  }
  return "download.other.";
}

}  // namespace tovik
