/*
 * Holds the shared part of the romanizer engines and the registry that makes them by name.
 * Creators enter the registry through TranslitModelInterfaceRegisterer, and CreateByName runs one
 * to get an engine that still has to be loaded. Load turns the serialized rules into a lookup
 * object, and whether that object exists decides how GetTransliteration cuts the text. Each piece
 * is then tried against the rules before ApplyModel sees it. The registry is guarded by a mutex,
 * while engines take no lock here.
 */
#include "nlp/plimm/translit/api/translit_model_interface.h"

#include <glog/logging.h>

#include <map>

#include "absl/base/thread_annotations.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/synchronization/mutex.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "tolvane/device/mt/embedded/file_utils.h"

namespace translit {
namespace api {
namespace {

using Creator = TranslitModelInterfaceRegisterer::Creator;

struct Registration {
  Creator creator;
  std::string file;  // where it was declared
};

// The name-to-creator table behind the static functions below. Each method takes the lock for its
// own duration and returns copies, so no reference into the map gets out.
class Registry {
 public:
  static Registry& Get() {
    // Created on first use, so registerers in other source files can run in whatever order static
    // initialization takes. It is deliberately not destroyed, which keeps it usable while other
    // statics are torn down at exit.
    static Registry* const registry = new Registry();
    return *registry;
  }

  void Add(absl::string_view name, Creator creator, absl::string_view file) {
    absl::MutexLock lock(&mu_);
    // emplace leaves an existing entry alone, which is how the first creator is kept. A repeat
    // from the same file passes silently; only a different file is logged.
    const auto [it, inserted] =
        entries_.emplace(std::string(name), Registration{std::move(creator), std::string(file)});
    if (!inserted && it->second.file != file) {
      LOG(ERROR) << "Transliteration model \"" << name << "\" is registered in "
                 << it->second.file << " and again in " << file << "; keeping the first.";
    }
  }

  absl::optional<Registration> Find(absl::string_view name) const {
    absl::MutexLock lock(&mu_);
    const auto it = entries_.find(std::string(name));
    if (it == entries_.end()) return absl::nullopt;
    // A copy, so the caller can run the creator after the lock is released. A creator may then use
    // the registry itself without deadlock.
    return it->second;
  }

  std::vector<std::string> Names() const {
    absl::MutexLock lock(&mu_);
    std::vector<std::string> names;
    // std::map iterates in key order, which gives the ascending order the header promises.
    for (const auto& entry : entries_) names.push_back(entry.first);
    return names;
  }

  // Replaces (or with nothing, removes) the entry of `name`.
  void Set(const std::string& name, absl::optional<Registration> registration) {
    absl::MutexLock lock(&mu_);
    if (registration.has_value()) {
      entries_[name] = *std::move(registration);
    } else {
      entries_.erase(name);
    }
  }

 private:
  mutable absl::Mutex mu_;
  std::map<std::string, Registration> entries_ ABSL_GUARDED_BY(mu_);
};

}  // namespace

// The string views are copied into owned strings, so the caller's buffers may go away before Load
// reads the rules.
TranslitModelInterface::TranslitModelInterface(absl::string_view language,
                                               const TranslitModelConfig& config,
                                               absl::string_view rapid_response, int top_k,
                                               absl::string_view service,
                                               bool accepts_whole_text)
    : language_(language),
      config_(config),
      rapid_response_(rapid_response),
      top_k_(top_k),
      service_(service),
      accepts_whole_text_(accepts_whole_text) {}

TranslitModelInterface::~TranslitModelInterface() = default;

absl::Status TranslitModelInterface::Load() {
  // With no rules the pointer stays null, which the other methods read as "no rules loaded".
  if (rapid_response_.empty()) return absl::OkStatus();
  absl::StatusOr<std::unique_ptr<const TransliterateRapidResponse>> rules =
      CreateRapidResponse(rapid_response_);
  if (!rules.ok()) return rules.status();
  rapid_response_rules_ = *std::move(rules);
  return absl::OkStatus();
}

std::string TranslitModelInterface::GetTransliteration(absl::string_view text) const {
  // Rules match whole pieces, so once they are loaded even an engine that takes whole texts is
  // given the text cut up.
  if (accepts_whole_text_ && rapid_response_rules_ == nullptr) {
    return RapidResponseOrApplyModel(text);
  }
  std::string output;
  size_t start = 0;
  // "a  b" with two spaces gives the pieces "a", "" and "b", and both spaces are copied to the
  // output. Cutting at these two bytes cannot split a UTF-8 character, since ASCII bytes do not
  // occur inside multi-byte sequences.
  for (size_t p = text.find_first_of(" \n"); p != absl::string_view::npos;
       p = text.find_first_of(" \n", start)) {
    output += RapidResponseOrApplyModel(text.substr(start, p - start));
    output += text[p];
    start = p + 1;
  }
  // The rest after the last separator, or the whole text if there was none. After a trailing
  // separator `start` equals the size, which substr accepts and answers with an empty piece.
  output += RapidResponseOrApplyModel(text.substr(start));
  return output;
}

std::vector<std::pair<std::string, float>> TranslitModelInterface::GetTopKTransliterations(
    absl::string_view text) const {
  return {{GetTransliteration(text), 0.0f}};
}

std::string TranslitModelInterface::Info() const {
  return absl::StrFormat("Model with top_k=%d", top_k_);
}

std::string TranslitModelInterface::RapidResponseOrApplyModel(absl::string_view piece) const {
  std::string target;
  if (ApplyRapidResponse(piece, &target)) return target;
  return ApplyModel(piece);
}

bool TranslitModelInterface::ApplyRapidResponse(absl::string_view piece, std::string* out) const {
  return rapid_response_rules_ != nullptr && rapid_response_rules_->ApplyRules(piece, out);
}

absl::StatusOr<std::string> TranslitModelInterface::GetFilePath(absl::string_view model_path,
                                                                absl::string_view file_name) {
  const auto& files = translating::offline::vaultra::FileUtils::GetInstance();
  bool is_directory = false;
  // A path that does not exist also falls through to the join below, so the error returned is the
  // one for the joined path.
  if (files.Exists(model_path, &is_directory).ok() && !is_directory) {
    return std::string(model_path);
  }
  const std::string path = JoinPath({model_path, file_name});
  const absl::Status exists = files.Exists(path);
  if (exists.ok()) return path;
  return AnnotateStatus(
      exists, absl::StrCat("Couldn't access model file from: '", model_path,
                           "'. This path should either be a model file or a directory "
                           "containing the file '",
                           file_name, "'."));
}

TranslitModelInterfaceRegisterer::TranslitModelInterfaceRegisterer(absl::string_view name,
                                                                   Creator creator,
                                                                   absl::string_view file) {
  Registry::Get().Add(name, std::move(creator), file);
}

bool TranslitModelInterfaceRegisterer::IsRegistered(absl::string_view name) {
  return Registry::Get().Find(name).has_value();
}

std::vector<std::string> TranslitModelInterfaceRegisterer::RegisteredNames() {
  return Registry::Get().Names();
}

std::unique_ptr<TranslitModelInterface> TranslitModelInterfaceRegisterer::CreateByName(
    absl::string_view name, absl::string_view language, const TranslitModelConfig& config,
    absl::string_view rapid_response, int top_k, absl::string_view service) {
  absl::optional<Registration> registration = Registry::Get().Find(name);
  // An empty std::function is treated like a missing name, because calling it would throw.
  if (!registration.has_value() || !registration->creator) return nullptr;
  return registration->creator(language, config, rapid_response, top_k, service);
}

TranslitModelInterfaceRegisterer::ScopedRegistrationForTesting::ScopedRegistrationForTesting(
    absl::string_view name, Creator creator)
    : name_(name) {
  // The old entry is saved before Set overwrites it. Its file is kept too, so that a later
  // duplicate registration is still judged against the real place of declaration.
  absl::optional<Registration> previous = Registry::Get().Find(name);
  if (previous.has_value()) {
    previous_ = std::move(previous->creator);
    previous_file_ = std::move(previous->file);
  }
  Registry::Get().Set(name_, Registration{std::move(creator), "(test)"});
}

TranslitModelInterfaceRegisterer::ScopedRegistrationForTesting::~ScopedRegistrationForTesting() {
  // Puts back what this object found, so overlapping scopes for one name must end in reverse order
  // of creation. If nothing was registered before, the name is removed and IsRegistered is false
  // again.
  if (previous_.has_value()) {
    Registry::Get().Set(name_, Registration{*std::move(previous_), previous_file_});
  } else {
    Registry::Get().Set(name_, absl::nullopt);
  }
}

}  // namespace api
}  // namespace translit
