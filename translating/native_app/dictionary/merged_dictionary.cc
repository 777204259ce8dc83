/*
 * Holds one language pair's package files and engine state, and runs translations against them.
 * The constructor only works out file paths; Load reads the bytes, hands pointers to them to the
 * engine state and cross-checks the result, and only then sets fully_loaded_. Both DoTranslate
 * methods and the rule reload refuse to work until that flag is set. The state points into bytes
 * owned by package_files_, so Unload resets the state before it drops them. Separately,
 * ExtractDictionaryZipFile unpacks a dictionary archive and reports the languages, version and
 * directory taken from its entry names.
 */
#include "translating/native_app/dictionary/merged_dictionary.h"

#include <glog/logging.h>

#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "re2/re2.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/mergeddicttrans.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using offline::service::DictSpec;
using offline::service::ExecutionInfo;
using offline::service::TranslateRequest;
using offline::service::TranslateResponse;

// Language codes and the version become parts of file names: only letters,
// digits and "-" may do so, which keeps every name inside its directory.
bool IsUsableNamePart(absl::string_view part) {
  // An empty code or version is refused too, so a spec without a version names no files.
  if (part.empty()) return false;
  for (char c : part) {
    // The separators "/", "." and "_" all fail here: a version "../x" is refused at its first
    // character.
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// The package list's entry as a location of package files.
PackageFileInfo ToPackageFileInfo(bool present, const DictSpec::PackageInfo& info) {
  // A package that is not listed stays an empty location. The caller may still pass its
  // submessage, because protobuf returns a default instance for an unset one.
  PackageFileInfo package;
  if (!present) return package;
  // The path is tried first; the file map counts only when there is no path. With neither, the
  // location stays empty.
  if (info.has_file_path()) {
    package.path = info.file_path();
  } else if (info.has_vaultra_file_uri_map()) {
    package.file_uri_map.insert(info.vaultra_file_uri_map().file_uris().begin(),
                                info.vaultra_file_uri_map().file_uris().end());
  }
  return package;
}

}  // namespace

// Everything below reads the member copy spec_ rather than the argument, so pointers taken into it
// do not depend on the caller's object.
MergedDictionary::MergedDictionary(const DictSpec& spec) : spec_(spec) {
  source_language_ = DictionaryUtil::DictSpecLangToMergedDictLang(spec_.source_language());
  target_language_ = DictionaryUtil::DictSpecLangToMergedDictLang(spec_.target_language());
  // A constructor cannot return a failure, so the outcome is kept in a flag: make_file then leaves
  // the paths empty, and LoadExistingFiles answers kMissingFile.
  names_usable_ = IsUsableNamePart(source_language_) && IsUsableNamePart(target_language_) &&
                  IsUsableNamePart(spec_.version());

  // Where the files are: the dictionary directory, else the first package's
  // path, else the first package's file map.
  std::string directory = spec_.dictionary_dir();
  // Points into spec_ and is used only while the constructor runs. It stays null when a directory
  // is known, which makes the directory win in make_file.
  const google::protobuf::Map<std::string, std::string>* file_map = nullptr;
  if (directory.empty() && spec_.has_packages() && spec_.packages().has_package_1()) {
    const DictSpec::PackageInfo& first = spec_.packages().package_1();
    if (first.has_file_path()) {
      directory = first.file_path();
    } else if (first.has_vaultra_file_uri_map()) {
      file_map = &first.vaultra_file_uri_map().file_uris();
    }
  }
  // A lexicon package makes every dictionary file optional.
  const bool optional = spec_.has_packages() && spec_.packages().has_package_5();

  // File names are built from these package names, while source_language_ and target_language_
  // keep the codes that the engine state is initialised with.
  const std::string source_package = tavik::GetDLCNameForTavikLang(source_language_);
  const std::string target_package = tavik::GetDLCNameForTavikLang(target_language_);
  auto make_file = [&](PackageFileType type, absl::string_view suffix) {
    std::string path;
    std::string sha256;
    if (names_usable_) {
      const std::string base = GetPackageFileBaseName(kMergedDictPrefix, source_package,
                                                      target_package, spec_.version(), suffix);
      // Checksums are keyed by the bare file name, without its directory. A file with no entry
      // gets an empty checksum string.
      auto checksum = spec_.file_checksums().find(base);
      if (checksum != spec_.file_checksums().end()) sha256 = checksum->second;
      if (!directory.empty()) {
        path = GetPackageFileName(directory, base);
      } else if (file_map != nullptr) {
        // The map leads from the bare file name to the full location. A name it does not list
        // leaves the path empty, and LoadExistingFiles passes over a file without a path.
        auto entry = file_map->find(base);
        if (entry != file_map->end()) path = entry->second;
      }
    }
    return std::make_unique<PackageFile>(type, std::move(path), optional, std::move(sha256));
  };
  // The order of these four push_back calls is fixed: GetPackageFile and the cross-check use a
  // file's type as its index in package_files_. A new type needs its slot at the matching
  // position, even if it is never read, as with the camera-text one below.
  package_files_.push_back(make_file(PACKAGE_FILE_BOTH, kMergedDictBoth));
  package_files_.push_back(make_file(
      PACKAGE_FILE_FROM, absl::StrCat(kMergedDictFrom, source_package, kDictFileExtension)));
  // The camera-text direction file has no name and is never read.
  package_files_.push_back(std::make_unique<PackageFile>(PACKAGE_FILE_OCR_FROM, "", optional, ""));
  package_files_.push_back(make_file(PACKAGE_FILE_UPDATE, kMergedDictUpdate));
}

MergedDictionary::~MergedDictionary() = default;

int MergedDictionary::Load() {
  // Loading twice is allowed. Files that still hold their bytes are not read again, but the state
  // is initialised and cross-checked anew.
  if (fully_loaded_) LOG(WARNING) << "Loading dictionary when it is already fully loaded.";
  return LoadExistingFiles();
}

// Works in three steps: reset the state, bring in the bytes of files that have none yet, then
// cross-check all of them together. Any early return leaves fully_loaded_ false, while files read
// before the failure keep their bytes for the next attempt.
int MergedDictionary::LoadExistingFiles() {
  if (!names_usable_) {
    LOG(ERROR) << "No dictionary files for the languages \""
               << absl::CHexEscape(spec_.source_language()) << "\" and \""
               << absl::CHexEscape(spec_.target_language()) << "\" with version \""
               << absl::CHexEscape(spec_.version()) << "\"";
    // This return comes before the reset, so the state is not touched.
    return kMissingFile;
  }
  // A reload clears the state first: until it succeeds nothing is loaded.
  fully_loaded_ = false;
  // Has to come before the cross-check, which adds the memory areas to this state.
  InitMergedDictState();

  std::vector<int> package_file_ids;
  for (const std::unique_ptr<PackageFile>& file : package_files_) {
    // Bytes from an earlier Load are used again; to have a file read afresh, call Unload first.
    if (!file->IsEmpty()) {
      package_file_ids.push_back(file->type());
    } else if (file->path().empty()) {
      // A file without a path is skipped without an error, optional or not. The camera-text slot
      // takes this way on every load.
      continue;
    } else if (file->FileExists()) {
      const int code = file->Load();
      if (code != PackageFile::kLoaded) {
        // Bytes that failed their checks must not count as loaded on a retry.
        file->Unload();
        LOG(ERROR) << "Failed to load: " << file->path();
        LOG(ERROR) << "Dictionary build date: " << GetBuildDateCarefully();
        // The file's own code goes back to the caller unchanged, and the remaining files are not
        // tried.
        return code;
      }
      package_file_ids.push_back(file->type());
    } else if (!file->IsOptional()) {
      LOG(ERROR) << "Failed to load a new file: " << file->path();
      LOG(ERROR) << "Dictionary build date: " << GetBuildDateCarefully();
      return kMissingFile;
    } else {
      // An absent optional file is still listed although it has no bytes; the cross-check leaves
      // it out by its IsEmpty test.
      package_file_ids.push_back(file->type());
    }
  }

  // Files are checked as a set, after the loop, so one that loads well alone can still end in a
  // failure here.
  const DictErr err = InitAndCrosscheckLoadedDictForPkgFileIds(package_file_ids);
  if (err != 0) {
    LOG(ERROR) << "Error when initializing a dictionary: " << err;
    return err;
  }
  LOG(INFO) << "Dictionary build date: " << GetBuildDateCarefully();
  fully_loaded_ = true;
  return kLoaded;
}

// Hands the bytes of the listed files to the engine state, in the order of the list, and lets the
// engine check them. It adds to memory_areas without clearing it, so the state has to be freshly
// initialised.
DictErr MergedDictionary::InitAndCrosscheckLoadedDictForPkgFileIds(
    const std::vector<int>& package_file_ids) {
  for (int id : package_file_ids) {
    // The id is used as an index on the next line, so a value outside the table stops the program
    // instead of reading past it.
    CHECK(id >= 0 && id < kNumPackageFileTypes) << "package file id " << id;
    const PackageFile& file = *package_files_[id];
    if (file.IsEmpty()) continue;
    // Nothing is copied: the area refers to the file's bytes and to its block checksums. The
    // PackageFile must therefore stay loaded for as long as the state is used.
    state_.memory_areas.push_back({file.data().data(), static_cast<uint32_t>(file.data().size()),
                                   &file.block_checksums()});
  }
  if (!InitAndCrosscheckLoadedDict(&state_)) {
    fully_loaded_ = false;
    LOG(ERROR) << "Failed to cross-check loaded dict.";
    return kBadData;
  }
  return 0;
}

// The dictionary directory takes precedence over the package list, as in the constructor, so the
// state and package_files_ look in the same place.
void MergedDictionary::InitMergedDictState() {
  if (!spec_.dictionary_dir().empty()) {
    InitMergedDict(source_language_, target_language_, spec_.fallback_to_pb_file(),
                   spec_.nmt_rapid_response_file(), spec_.stt_rapid_response_file(),
                   spec_.source_translit_dir(),
                   spec_.target_translit_dir(), spec_.dictionary_dir(), &state_);
    return;
  }
  const DictSpec::Packages& packages = spec_.packages();
  InitMergedDict(source_language_, target_language_,
                 ToPackageFileInfo(packages.has_package_1(), packages.package_1()),
                 ToPackageFileInfo(packages.has_package_2(), packages.package_2()),
                 ToPackageFileInfo(packages.has_package_3(), packages.package_3()),
                 ToPackageFileInfo(packages.has_package_4(), packages.package_4()),
                 ToPackageFileInfo(packages.has_package_5(), packages.package_5()),
                 spec_.nmt_rapid_response_file(), spec_.stt_rapid_response_file(),
                 spec_.source_translit_dir(),
                 spec_.target_translit_dir(), &state_);
}

uint32_t MergedDictionary::GetBuildDateCarefully() const {
  // Load also logs the date when it fails, at a point where the state may have no dictionary yet;
  // hence the test, and the fallback to the raw header of the first file.
  if (state_.offline_dictionary != nullptr) return GetBuildDate(state_);
  if (package_files_.empty() || package_files_[0] == nullptr) return 0;
  const absl::Span<const uint8_t> data = package_files_[0]->data();
  return BuildDateOfPackageFile(data.data(), data.size());
}

bool MergedDictionary::IsFullyLoaded(absl::string_view source, absl::string_view target) const {
  if (!fully_loaded_) {
    LOG(INFO) << source << " -> " << target << " is not fully loaded.";
    return false;
  }
  // A service code goes through two conversions, first to a Tavik code and then to a dictionary
  // code. The member used for an empty argument has been converted already.
  const std::string wanted_source =
      source.empty() ? source_language_
                     : DictionaryUtil::DictSpecLangToMergedDictLang(
                           tavik::GetTavikLangFromQXSLang(source));
  const std::string wanted_target =
      target.empty() ? target_language_
                     : DictionaryUtil::DictSpecLangToMergedDictLang(
                           tavik::GetTavikLangFromQXSLang(target));
  // Both pairs are put into package order before they are compared, so a dictionary loaded for one
  // direction also answers for the reverse.
  const std::string wanted_lang1 = mergeddict::GetLang1(wanted_source, wanted_target);
  const std::string wanted_lang2 = mergeddict::GetLang2(wanted_source, wanted_target);
  LOG(INFO) << "IsFullyLoaded " << source << " -> " << target << " is called.";
  LOG(INFO) << GetLang1() << " -> " << GetLang2() << " is loaded.";
  LOG(INFO) << wanted_lang1 << " -> " << wanted_lang2 << " is wanted.";
  return wanted_lang1 == GetLang1() && wanted_lang2 == GetLang2();
}

int MergedDictionary::Unload() {
  fully_loaded_ = false;
  // The state points into the bytes dropped below.
  ReInitMergedDict(&state_);
  int result = 0;
  for (const std::unique_ptr<PackageFile>& file : package_files_) {
    const int code = file->Unload();
    // Only the first failure is kept, but the loop goes on, so one failing file does not keep the
    // others loaded.
    if (result == 0) result = code;
  }
  return result;
}

bool MergedDictionary::ReloadRapidResponseRules(const DictSpec& spec) {
  if (!fully_loaded_) return false;
  // The paths are stored twice: in spec_, from which a later Load initialises the state, and in
  // state_, from which the reload below reads. They stay changed even if that reload fails.
  spec_.set_fallback_to_pb_file(spec.fallback_to_pb_file());
  spec_.set_nmt_rapid_response_file(spec.nmt_rapid_response_file());
  spec_.set_stt_rapid_response_file(spec.stt_rapid_response_file());
  state_.fallback_to_pb_file = spec.fallback_to_pb_file();
  state_.nmt_rapid_response_file = spec.nmt_rapid_response_file();
  state_.stt_rapid_response_file = spec.stt_rapid_response_file();
  const absl::Status status = mergeddict::ReloadRapidResponseRules(&state_);
  if (!status.ok()) LOG(WARNING) << "Rapid-response rules left out: " << status;
  return status.ok();
}

TranslateResponse MergedDictionary::DoTranslate(const TranslateRequest& request) const {
  TranslateResponse response;
  if (!fully_loaded_) {
    LOG(ERROR) << "Got a translate request without fully loaded dictionary.";
    response.set_result(offline::service::RESULT_ERROR_NOT_READY);
    return response;
  }
  std::string* translation = response.mutable_translation();
  // These stay null unless transliteration was asked for; calling the mutable accessors regardless
  // would mark the fields as set in the response.
  std::string* source_transliteration = nullptr;
  std::string* target_transliteration = nullptr;
  if (request.with_transliteration()) {
    source_transliteration = response.mutable_source_transliteration();
    target_transliteration = response.mutable_target_transliteration();
  }
  ExecutionInfo* execution_info = response.mutable_execution_info();
  Lexicon lexicon;
  const absl::Status status =
      mergeddict::DoTranslate(state_, spec_.source_language(), spec_.target_language(),
                              request.text(), request.split_sentences(), source_transliteration,
                              translation, target_transliteration, execution_info,
                              request.with_lexicon() ? &lexicon : nullptr);
  if (!status.ok()) {
    LOG(ERROR) << status;
    // A fresh message is returned because the engine may already have written part of its output
    // into response.
    TranslateResponse failed;
    // A text that is not UTF-8 is the caller's; anything else is a
    // translation path that failed (a neural model whose output could not be
    // used).
    failed.set_result(absl::IsInvalidArgument(status)
                          ? offline::service::RESULT_ERROR_INVALID_ARGUMENT
                          : offline::service::RESULT_ERROR_CORRUPTED);
    return failed;
  }

  // One item per label, labels in byte order, entries in the order found.
  for (auto it = lexicon.begin(); it != lexicon.end();) {
    auto* item = response.mutable_lexicon()->add_items();
    item->set_label(it->first);
    // Entries with equal labels lie next to each other, so upper_bound gives the end of the group.
    // The inner loop moves the outer iterator there: labels noun, noun, verb make two items, with
    // two entries and one.
    const auto label_end = lexicon.upper_bound(it->first);
    for (; it != label_end; ++it) item->add_entries(it->second);
  }
  if (request.with_transliteration()) {
    for (const std::string* error : {&state_.src_translit_error, &state_.trg_translit_error}) {
      if (!error->empty()) response.add_transliteration_errors(*error);
    }
    // A romanization that left letters in their own script (Hangul, Han,
    // ...) failed on them: the caller is told, with the romanization as it
    // came out.
    const std::pair<const std::string*, const std::string*> sides[] = {
        {&state_.src_lang, &response.source_transliteration()},
        {&state_.trg_lang, &response.target_transliteration()}};
    // Each romanization is checked against the language code of its own side. The text is left as
    // it is; only a message is added.
    for (const auto& [code, romanized] : sides) {
      std::string error = translit::api::UnromanizedLettersError(*code, *romanized);
      if (!error.empty()) response.add_transliteration_errors(std::move(error));
    }
  }
  // Transliteration errors do not change the result: a response can carry them and still report
  // success.
  response.set_result(offline::service::RESULT_SUCCESS);
  return response;
}

bool MergedDictionary::DoTranslate(const std::vector<absl::string_view>& inputs,
                                   const DecoderWorkerOption& option,
                                   std::vector<std::string>* outputs) const {
  // Tested before everything else, so an empty batch succeeds even when nothing is loaded and
  // outputs is null.
  if (inputs.empty()) return true;
  CHECK(outputs != nullptr) << "outputs";
  if (!fully_loaded_) {
    LOG(ERROR) << "Tried to translate inputs without fully loaded dictionary.";
    return false;
  }
  // Results are collected here and moved out only on success, so a failed call leaves the caller's
  // vector as it was.
  std::vector<std::string> translations;
  const absl::Status status =
      mergeddict::DoTranslate(state_, option, spec_.source_language(), spec_.target_language(),
                              /*split_sentences=*/true, inputs, &translations);
  if (!status.ok()) {
    LOG(ERROR) << status;
    return false;
  }
  *outputs = std::move(translations);
  return true;
}

const PackageFile& MergedDictionary::GetPackageFile(PackageFileType type) const {
  CHECK(type >= 0 && type < kNumPackageFileTypes) << "package file type " << type;
  // The reference is to an object this dictionary owns, and must not be used after the dictionary
  // is destroyed.
  return *package_files_[type];
}

std::string MergedDictionary::GetLang1() const {
  return mergeddict::GetLang1(source_language_, target_language_);
}

std::string MergedDictionary::GetLang2() const {
  return mergeddict::GetLang2(source_language_, target_language_);
}

int ExtractDictionaryZipFile(absl::string_view destination_dir, absl::string_view zip_path,
                             ExtractedDictionaryInfo* info) {
  const offline::vaultra::FileUtils& files = offline::vaultra::FileUtils::GetInstance();
  // The destination is tested first, so when both paths are missing the answer is 10, not 1.
  if (!files.Exists(destination_dir).ok()) return 10;
  if (!files.Exists(zip_path).ok()) return 1;
  // The whole archive is unpacked before any name is examined. If no entry fits, the function
  // returns 2 and the extracted files remain in the destination.
  absl::StatusOr<std::vector<std::string>> names = files.Unzip(zip_path, destination_dir);
  if (!names.ok()) {
    LOG(ERROR) << "Failed to unzip dictionary";
    return 2;
  }
  // The parts become a directory name and language codes: letters, digits
  // and "-" only.
  static const RE2* const kDictionaryEntry = new RE2(
      R"(dict\.([A-Za-z0-9-]+)_([A-Za-z0-9-]+)_([A-Za-z0-9-]+)/)"
      R"(merged_dict_([A-Za-z0-9-]+)_([A-Za-z0-9-]+)_([A-Za-z0-9-]+)_both\.bin)");
  for (const std::string& name : *names) {
    std::string g[6];
    // The match covers the entire name, and "_" cannot occur inside a part, so the split is
    // unambiguous: dict.en_es_12/merged_dict_en_es_12_both.bin gives en, es and 12, each twice.
    if (!RE2::FullMatch(name, *kDictionaryEntry, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5])) {
      continue;
    }
    // RE2 has no backreferences, so the pattern cannot demand that directory and file agree. An
    // entry dict.en_es_12/merged_dict_en_fr_12_both.bin matches it and is passed over here.
    if (g[0] != g[3] || g[1] != g[4] || g[2] != g[5]) continue;
    // A caller that only wants the files unpacked and checked for a dictionary can pass null.
    if (info != nullptr) {
      info->lang1 = g[0];
      info->lang2 = g[1];
      info->version = g[2];
      info->dictionary_dir =
          absl::StrCat(destination_dir, "/dict.", g[0], "_", g[1], "_", g[2]);
    }
    return 0;
  }
  // Reached for an empty archive as well as for one whose names do not fit.
  LOG(ERROR) << "Missing a dictionary file";
  return 2;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
