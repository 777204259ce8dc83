// Scheme files of an HMM romanizer package: the data scheme (where every data
// model of a language pair lies, by data id) and the setting scheme (the
// engine's settings). These functions read a scheme from a file or a buffer,
// decide its encoding and enrol it in a data manager or a setting manager.
// The decoder wrappers call them once per language pair, with the managers
// of their engine factory, before any engine of the pair is made. They keep
// no state; every failure is a false result with a logged reason, and a
// failed call enrols nothing.
//
// Only the wire form is read: the text form needs the full protocol-buffer
// runtime, which the engine does not link, and is refused.
//
// The data scheme of a package names its files relative to the package
// directory. A location that leads out of that directory (a relative one
// that is absolute or climbs out with "..", an absolute one elsewhere)
// would let a downloaded package make the engine read any file of the
// device, so such a scheme is refused as a whole. Absolute paths anywhere
// are for callers that enrol data in code, through the data manager.
#ifndef I18N_INPUT_TRANSLITERATION_INTERNAL_SCHEME_FILE_UTILS_H_
#define I18N_INPUT_TRANSLITERATION_INTERNAL_SCHEME_FILE_UTILS_H_

#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"

namespace i18n_input {
namespace engine {
namespace hmm {

enum SchemeFileFormat {
  // Decided by the file name's suffix.
  AUTO_SCHEME_FILE = 0,
  // Protocol-buffer wire form.
  BINARY_SCHEME_FILE = 1,
  // Protocol-buffer text form (refused).
  TEXTPB_SCHEME_FILE = 2,
};

// "binary" and "BINARY_SCHEME_FILE" give 1, "text" and "TEXTPB_SCHEME_FILE"
// give 2; anything else, "auto" included, gives 0. Case matters.
SchemeFileFormat SchemeFileFormatFromString(absl::string_view text);

// Whether `path` names something inside the directory it is relative to:
// not empty, not absolute, and no ".." component.
bool IsPathInsideBaseDirectory(absl::string_view path);

// Whether the absolute `path` names something below `directory` (made
// absolute against the working directory when relative), compared by their
// text: no ".." component, and not the directory itself. Symbolic links are
// not followed.
bool IsAbsolutePathInsideDirectory(absl::string_view path, absl::string_view directory);

// `directory` and `name` joined by one "/"; either alone when the other is
// empty.
std::string JoinPath(absl::string_view directory, absl::string_view name);

// Parses `contents` into `out` in the format given, or, for 0, the one
// `name` ends with (.bin or .jpg wire form; .txt or .textpb text form).
bool GetDataScheme(absl::string_view name, absl::string_view contents, SchemeFileFormat format,
                   proto::DataScheme* out);

// Enrols the data scheme of the file at `path`, a data set whose files lie
// in `base_directory`, or, when that is empty, in the scheme file's own
// folder. Relative entries become absolute paths under that directory; an
// absolute entry must already lie below it; any other entry refuses the
// whole scheme (false, logged). A directory the file itself names is not
// used. A file that cannot be read is an empty scheme (a warning; nothing
// enrolled, true).
bool EnrollDataSchemeFromFile(absl::string_view path, SchemeFileFormat format,
                              absl::string_view base_directory, DataManagerInterface* data_manager);

// Enrols the setting scheme of the file at `path`, or of `contents` named
// `name`, for (engine id, user id); an empty engine id takes the scheme's.
bool EnrollSettingSchemeFromFile(absl::string_view path, SchemeFileFormat format,
                                 absl::string_view engine_id, absl::string_view user_id,
                                 SettingManagerInterface* setting_manager);
bool EnrollSettingSchemeFromBuffer(absl::string_view name, absl::string_view contents,
                                   SchemeFileFormat format, absl::string_view engine_id,
                                   absl::string_view user_id,
                                   SettingManagerInterface* setting_manager);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_INTERNAL_SCHEME_FILE_UTILS_H_
