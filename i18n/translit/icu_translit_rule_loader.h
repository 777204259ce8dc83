// Registers the program's own ICU transform rule sets.
//
// The rule files are compiled into the program (embedded_rule_files.h) and
// mounted at kTranslitRulesDir the first time a loader function or
// MountBuiltinRuleFiles() runs. load(id) reads "<id>.txt" from there,
// compiles it and registers it with ICU under `id`, so that compound
// transform chains can name it. An ID ICU already knows (its own, or one
// registered before) is left alone and nothing is read.
//
// Every registration runs under one process-wide mutex, so the test for an
// existing ID and the registration are one step. Built-in data that turns
// out broken (a missing file, rules ICU cannot compile) is reported as a
// status, never by ending the process: the caller's romanizer is then
// absent, the process lives on.
#ifndef I18N_TRANSLIT_ICU_TRANSLIT_RULE_LOADER_H_
#define I18N_TRANSLIT_ICU_TRANSLIT_RULE_LOADER_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace i18n_translit {

// Where the built-in rule files are read from.
inline constexpr char kTranslitRulesDir[] = "/memfile/norvaledata/i18n/translit";

enum TransDirection { FORWARD = 1, REVERSE = 2 };

class ICUTranslitRuleLoader {
 public:
  // Registers the rule set `id` from kTranslitRulesDir + "/" + id + ".txt",
  // forward.
  static absl::Status load(const std::string& id);

  // Registers the rules of the file `file` under `id` in `direction`.
  // `file` is a path under "/memfile" or on the file system. Errors:
  //  - NotFound: the file cannot be read;
  //  - InvalidArgument: `direction` is neither FORWARD nor REVERSE;
  //  - ICU's error (RulesExcerpt in the message) when the rules do not
  //    compile.
  // Empty lines and lines whose first byte is "#" are dropped before the
  // rules are compiled; the rest keep their order.
  static absl::Status LoadRules(const std::string& id, const std::string& file,
                                TransDirection direction);

  // The text of a compile error: ": " + ICU's error name + the error offset
  // + "[" + id + "]\n" + the 20 UTF-16 units of `rules` from 10 units before
  // `offset`, clamped to the rules.
  static std::string RulesExcerpt(const std::string& id, absl::string_view error_name, int offset,
                                  const std::u16string& rules);
};

// Mounts the built-in rule files under "/memfile" (logs "Mounting default
// icu rules"); runs once, later calls do nothing.
void MountBuiltinRuleFiles();

}  // namespace i18n_translit

#endif  // I18N_TRANSLIT_ICU_TRANSLIT_RULE_LOADER_H_
