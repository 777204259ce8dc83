/*
 * Reads a rule file, strips its header and empty lines, compiles the rest with ICU and registers
 * the result under an ID. LoadRules does this under one mutex, which spans the search for an
 * existing ID and the registration. Paths under the memfile root come from the built-in table,
 * mounted on first need, and other paths from the file system. Each failure returns a status
 * before anything is registered.
 */
#include "i18n/translit/icu_translit_rule_loader.h"

#include <glog/logging.h>
#include <unicode/strenum.h>
#include <unicode/translit.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>

#include "absl/base/call_once.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "i18n/translit/embedded_rule_files.h"
#include "i18n/utils/icu_error_space.h"
#include "util/memfile/memfile.h"

namespace i18n_translit {
namespace {

// The mutex is allocated once and not destroyed, so threads still running at process exit can lock
// it.
absl::Mutex& IcuGuard() {
  static absl::Mutex* const mu = new absl::Mutex();
  return *mu;
}

absl::StatusOr<std::string> ReadRuleFile(const std::string& file) {
  // The added slash makes the root match as a whole directory name; a path that merely starts with
  // the same letters is read from the file system.
  if (absl::StartsWith(file, std::string(memfile::kMemfileRoot) + "/")) {
    MountBuiltinRuleFiles();
    absl::StatusOr<absl::string_view> bytes = memfile::GetContents(file);
    if (!bytes.ok()) return absl::NotFoundError(absl::StrCat("Cannot open rule file ", file));
    return std::string(*bytes);
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return absl::NotFoundError(absl::StrCat("Cannot open rule file ", file));
  std::ostringstream contents;
  // Streaming an empty file sets the failbit of `contents`, not of `in`, so the result is an empty
  // string and not an error.
  contents << in.rdbuf();
  if (in.bad()) return absl::DataLossError(absl::StrCat("Cannot read rule file ", file));
  return contents.str();
}

// The rules without empty lines and lines that start with "#", each kept
// line followed by a line feed.
icu::UnicodeString StripRuleLines(absl::string_view text) {
  icu::UnicodeString rules;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    absl::string_view line = text.substr(0, end);
    // A last line without a line feed gives npos: the line is then the whole remainder, and
    // clearing the text ends the loop. "# h\n\na > b ;" becomes "a > b ;\n".
    text = end == absl::string_view::npos ? absl::string_view() : text.substr(end + 1);
    // The test looks at the first byte alone, so an indented "#" line or a comment after a rule
    // goes on to ICU, whose rule syntax handles it.
    if (line.empty() || line[0] == '#') continue;
    rules.append(icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), line.size())));
    rules.append(static_cast<UChar>(u'\n'));
  }
  return rules;
}

absl::StatusOr<bool> IsRegistered(const icu::UnicodeString& id) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> ids(icu::Transliterator::getAvailableIDs(status));
  if (U_FAILURE(status) || ids == nullptr) {
    // A null enumeration with a success code would make an OK status, so it is reported as an
    // allocation failure.
    return i18n_utils::StatusFromUErrorCode(U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR,
                                            "Enumerating the available transliterator IDs");
  }
  VLOG(2) << "Available IDs:";
  for (const icu::UnicodeString* known = ids->snext(status); known != nullptr && U_SUCCESS(status);
       known = ids->snext(status)) {
    if (VLOG_IS_ON(2)) {
      std::string utf8;
      VLOG(2) << "  " << known->toUTF8String(utf8);
    }
    if (*known == id) return true;
  }
  // snext() returns null both at the end and on an error, so the status must be checked before the
  // ID is called unknown.
  if (U_FAILURE(status)) {
    return i18n_utils::StatusFromUErrorCode(status, "Enumerating the available transliterator IDs");
  }
  return false;
}

}  // namespace

void MountBuiltinRuleFiles() {
  static absl::once_flag once;
  absl::call_once(once, [] {
    LOG(INFO) << "Mounting default icu rules";
    memfile::RegisterFileToc("/", embedded_transliteration_data_create());
  });
}

absl::Status ICUTranslitRuleLoader::load(const std::string& id) {
  return LoadRules(id, absl::StrCat(kTranslitRulesDir, "/", id, ".txt"), FORWARD);
}

absl::Status ICUTranslitRuleLoader::LoadRules(const std::string& id, const std::string& file,
                                              TransDirection direction) {
  // Held until return. Were it released after the lookup, two threads could both find the ID
  // missing and both register it.
  absl::MutexLock lock(&IcuGuard());
  const icu::UnicodeString icu_id = icu::UnicodeString::fromUTF8(id);
  VLOG(2) << "Trying to load " << id << " from file " << file;

  absl::StatusOr<bool> registered = IsRegistered(icu_id);
  if (!registered.ok()) return registered.status();
  if (*registered) {
    LOG(INFO) << "ID " << id << " has already been registered!";
    return absl::OkStatus();
  }

  // This comes after the ID check, so a known ID succeeds even with an invalid direction, and
  // before the file is read.
  if (direction != FORWARD && direction != REVERSE) {
    return absl::InvalidArgumentError(
        absl::StrCat("Invalid direction ", static_cast<int>(direction), " for rules ", id));
  }

  absl::StatusOr<std::string> text = ReadRuleFile(file);
  if (!text.ok()) return text.status();
  const icu::UnicodeString rules = StripRuleLines(*text);
  if (VLOG_IS_ON(2)) {
    std::string utf8;
    VLOG(2) << "Done reading rules:\n" << rules.toUTF8String(utf8);
  }

  UParseError parse_error{};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createFromRules(
      icu_id, rules, direction == FORWARD ? UTRANS_FORWARD : UTRANS_REVERSE, parse_error, status));
  if (U_FAILURE(status) || transliterator == nullptr) {
    if (U_SUCCESS(status)) status = U_MEMORY_ALLOCATION_ERROR;
    // The excerpt is cut from the stripped rules, because ICU's error offset refers to the text it
    // was given and not to the file.
    const std::u16string units(rules.getBuffer(), rules.getBuffer() + rules.length());
    return i18n_utils::StatusFromUErrorCode(
        status, absl::StrCat("Cannot compile rule set ", id,
                             RulesExcerpt(id, u_errorName(status), parse_error.offset, units)));
  }
  std::string registered_id;
  // The ID is copied out before registerInstance() takes ownership; the transliterator must not be
  // touched after that call.
  transliterator->getID().toUTF8String(registered_id);
  icu::Transliterator::registerInstance(transliterator.release());
  VLOG(1) << "Registered " << registered_id;
  return absl::OkStatus();
}

std::string ICUTranslitRuleLoader::RulesExcerpt(const std::string& id, absl::string_view error_name,
                                                int offset, const std::u16string& rules) {
  const int64_t length = static_cast<int64_t>(rules.size());
  // The 64-bit subtraction cannot overflow for any int offset. With 36 units, offset 25 gives the
  // range 15 to 35, offset 3 gives 0 to 20, and offset 40 gives 30 to 36.
  const int64_t start = std::clamp<int64_t>(int64_t{offset} - 10, 0, length);
  const int64_t end = std::min<int64_t>(start + 20, length);
  std::string excerpt;
  // This constructor aliases the units without copying them; false says that no terminator
  // follows. `rules` must outlive the temporary, which ends with this statement.
  icu::UnicodeString(false, rules.data() + start, static_cast<int32_t>(end - start))
      .toUTF8String(excerpt);
  return absl::StrCat(": ", error_name, " ", offset, "[", id, "]\n", excerpt);
}

}  // namespace i18n_translit
