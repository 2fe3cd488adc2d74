#include "platform/spelling/HunspellChecker.h"

#include <hunspell/hunspell.hxx>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "core/support/Utf8.h"

namespace tovik::spelling {
namespace fs = std::filesystem;

namespace {

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);  // follows links
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Hunspell keeps a process-wide Unicode table with a plain reference count, taken when an
// instance is made and dropped when one is destroyed: making or destroying two at once on
// different threads leaks or frees it under a user. Both happen under this lock.
std::mutex& lifetimeMutex() {
  static std::mutex mutex;
  return mutex;
}

struct HunspellDeleter {
  void operator()(Hunspell* hunspell) const {
    std::lock_guard lock(lifetimeMutex());
    delete hunspell;
  }
};
using HunspellPointer = std::unique_ptr<Hunspell, HunspellDeleter>;

HunspellPointer makeHunspell(const fs::path& aff, const fs::path& dic) {
  std::lock_guard lock(lifetimeMutex());
  return HunspellPointer(new Hunspell(aff.c_str(), dic.c_str()));
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter from Unicode into a hunspell "SET" encoding that stops at the first character
// the encoding cannot hold. Hunspell's own names mostly are ICU aliases ("ISO8859-1",
// "KOI8-R"); "microsoft-cp1251" and its like are ICU's "cp1251".
Converter converterFor(const std::string& encoding) {
  for (std::string name : {encoding, encoding.starts_with("microsoft-") ? encoding.substr(10) : std::string()}) {
    if (name.empty()) continue;
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !converter) continue;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_SUCCESS(status)) return converter;
  }
  return nullptr;
}

std::optional<std::string> encode(UConverter* converter, const std::string& utf8) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::vector<char> out(static_cast<std::size_t>(text.length()) * 4 + 16);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), text.getBuffer(),
                                         text.length(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return std::string(out.data(), static_cast<std::size_t>(length));
}

}  // namespace

// One .aff/.dic pair. Hunspell objects are not thread-safe: every call holds `mutex_`.
class HunspellChecker::Dictionary {
 public:
  Dictionary(std::string name, fs::path aff, fs::path dic, std::shared_ptr<const Log> log)
      : name_(std::move(name)), aff_(std::move(aff)), dic_(std::move(dic)), log_(std::move(log)) {}

  // Once; concurrent callers wait for the one that loads.
  void load() {
    std::call_once(once_, [this] {
      try {
        loadNow();
      } catch (const std::exception& e) {
        note("could not load " + name_ + ": " + e.what());
        hunspell_.reset();
      }
      loaded_.store(true);
    });
  }

  bool isLoaded() const { return loaded_.load(); }
  // True for the first caller only: that one queues the background load.
  bool claimQueueing() { return !queued_.exchange(true); }

  bool check(const std::string& utf8) {
    load();
    if (!hunspell_) return false;
    std::lock_guard lock(mutex_);
    if (!converter_) return hunspell_->spell(utf8);
    const auto encoded = encode(converter_.get(), utf8);
    return encoded && hunspell_->spell(*encoded);
  }

 private:
  void loadNow() {
    // Hunspell reads a missing file as an empty dictionary without telling.
    if (!isRegularFile(aff_) || !isRegularFile(dic_)) {
      note("dictionary files of " + name_ + " are gone");
      return;
    }
    HunspellPointer hunspell = makeHunspell(aff_, dic_);
    const std::string encoding = hunspell->get_dict_encoding();
    const std::string key = lowered(encoding);
    if (key != "utf-8" && key != "utf8") {
      converter_ = converterFor(encoding);
      if (!converter_) {
        note("unknown encoding " + encoding + " of " + name_);
        return;
      }
    }
    hunspell_ = std::move(hunspell);
  }

  void note(const std::string& line) const {
    if (*log_) (*log_)("Spelling: " + line);
  }

  std::string name_;
  fs::path aff_;
  fs::path dic_;
  std::shared_ptr<const Log> log_;
  std::once_flag once_;
  std::atomic<bool> loaded_{false};
  std::atomic<bool> queued_{false};
  std::mutex mutex_;
  HunspellPointer hunspell_;  // null when the dictionary could not be used
  Converter converter_;                // null for UTF-8 dictionaries
};

HunspellChecker::HunspellChecker(fs::path folder, Executor& loader, Log log)
    : loader_(&loader), log_(std::make_shared<const Log>(std::move(log))) {
  std::error_code error;
  std::map<std::pair<fs::path, fs::path>, std::shared_ptr<Dictionary>> byFiles;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& aff = it->path();
    if (aff.extension() != ".aff" || aff.stem().empty()) continue;
    const fs::path dic = fs::path(aff).replace_extension(".dic");
    if (!isRegularFile(aff) || !isRegularFile(dic)) continue;
    std::error_code e1, e2;
    std::pair files{fs::canonical(aff, e1), fs::canonical(dic, e2)};
    if (e1 || e2) continue;
    const std::string name = aff.stem().string();
    auto& shared = byFiles[files];
    if (!shared) shared = std::make_shared<Dictionary>(name, files.first, files.second, log_);
    byLanguage_[name] = shared;
  }
  if (error && *log_) (*log_)("Spelling: cannot read the dictionary folder " + folder.string() + ": " + error.message());
}

HunspellChecker::~HunspellChecker() = default;

std::set<std::string> HunspellChecker::availableLanguages() const {
  std::set<std::string> names;
  for (const auto& [name, dictionary] : byLanguage_) names.insert(name);
  return names;
}

std::shared_ptr<HunspellChecker::Dictionary> HunspellChecker::find(const std::string& language) const {
  const auto it = byLanguage_.find(language);
  return it == byLanguage_.end() ? nullptr : it->second;
}

void HunspellChecker::prepare(const std::string& language) {
  const auto dictionary = find(language);
  if (!dictionary || dictionary->isLoaded() || !dictionary->claimQueueing()) return;
  loader_->post([weak = std::weak_ptr<Dictionary>(dictionary)] {
    if (const auto alive = weak.lock()) alive->load();
  });
}

bool HunspellChecker::isCorrect(const std::string& word, const std::string& language) {
  if (word.empty() || !Utf8::isValid(word)) return false;
  const auto dictionary = find(language);
  return dictionary && dictionary->check(word);
}

bool HunspellChecker::isLoaded(const std::string& language) const {
  const auto dictionary = find(language);
  return dictionary && dictionary->isLoaded();
}

void HunspellChecker::load(const std::string& language) {
  if (const auto dictionary = find(language)) dictionary->load();
}

}  // namespace tovik::spelling
