// The two text formats of the component framework, read and rewritten:
//
// Option strings, items joined by a one-character separator (':' in specs
// and component options): "max_sent_len=30:use_wpm_tokens=true:mode=split".
//   - Empty items are skipped. An item is a bare key (empty value) or
//     key '=' value. Keys are verbatim and must not be empty before '='.
//   - A value ends at the first separator outside quotes and data items.
//     Quotes ("): each one switches the quoted state; in the value a single
//     quote is dropped and two adjacent quotes give one. A quote never
//     closed makes the value run to the end. A value of exactly two quotes
//     is empty; a value starting with "--" is taken verbatim.
//   - Data items carry raw bytes: "#BINDATA#", a decimal count n, ':' and
//     exactly n bytes (anything, separators and zero bytes included). A
//     value that is one data item is its n bytes.
//
// Spec lists: component specs joined by ',' outside quotes and data items
// ("A/a:x=1,B/b"). A spec is an id (type name '/' short name) followed by
// its options.
//
// Variables: "${name}" inside a value, the name matching
// [a-zA-Z][a-zA-Z_\-0-9]*.
//
// Failures. The framework treats a malformed option string or spec list of
// its own configuration as a programming error: the plain functions below
// stop the process with a message naming the fault. Text that comes from a
// model package goes through the *WithStatus forms first, which check the
// same rules and return an InvalidArgument status with the same message
// instead. Data-item counts must be decimal numbers from 0 to 2^31-1; a
// sign or an overflowing count is refused like any other unparsable count.
//
// All functions are pure (the variable pattern is compiled once and shared)
// and may be called from any thread.
#ifndef NLP_COMPONENTS_COMPONENT_UTILITIES_H_
#define NLP_COMPONENTS_COMPONENT_UTILITIES_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace nlp {
namespace ComponentUtilities {

// (key, value) pairs in text order, duplicates kept.
using OptionList = std::vector<std::pair<std::string, std::string>>;

constexpr absl::string_view kBinDataPrefix = "#BINDATA#";

// ---------------------------------------------------------------- parsing

OptionList ParseOptions(absl::string_view text, char separator);
absl::StatusOr<OptionList> ParseOptionsWithStatus(absl::string_view text,
                                                  char separator);
// `out` is replaced by ParseOptions(text, ':').
void ParseOptionsString(absl::string_view text, OptionList* out);
OptionList ParseOptionsStringWithComma(absl::string_view text);
// The value of the first pair with the key, else `fallback`.
const std::string& FindOptionValue(absl::string_view key,
                                   const OptionList& options,
                                   const std::string& fallback);

// -------------------------------------------------------------- rewriting
// Each re-emits the items in order, joined by the separator, empty items
// dropped; an item whose raw value is empty comes out as a bare key.

// Keeps an item when its key is not in `drop` and `keep` is empty or holds
// the key. Raw values are written unchanged, quoted when NeedsEscaping.
std::string ReduceOptionsString(absl::string_view text, char separator,
                                const std::set<std::string>& keep,
                                const std::set<std::string>& drop);
// Replaces the values of the items whose key is in `values` (quoted when
// NeedsEscaping; '=' even for an empty value). Keys the text lacks are not
// added.
std::string SetValuesInOptionsString(
    absl::string_view text, char separator,
    const absl::flat_hash_map<std::string, std::string>& values);
// Replaces substrings inside the raw values (quotes included) of all items
// but bare keys and values holding a data item. `separator` must be one
// character (failed check otherwise).
std::string ReplaceStringsInValues(
    absl::string_view text, absl::string_view separator,
    const std::map<std::string, std::string>& replacements);
std::string ReplaceStringsInValues(
    absl::string_view text, absl::string_view separator,
    const std::vector<std::pair<std::string, std::string>>& replacements);
// Whether a value must be quoted when written: false for the empty value, a
// value starting with a data item and a value already in quotes; otherwise
// whether it holds ',', '=' or the separator.
bool NeedsEscaping(absl::string_view value, char separator);

// -------------------------------------------------------------- splitting

// Appends the non-empty pieces of a spec list to `out`; quotes and data
// items stay in the pieces as they are.
void SplitArguments(absl::string_view text, char separator,
                    std::vector<std::string>* out);
absl::Status SplitArgumentsWithStatus(absl::string_view text, char separator,
                                      std::vector<std::string>* out);
// The pieces of SplitArguments(list, ',') as an ordered set.
std::set<std::string> GetComponentSpecs(absl::string_view list);
// SplitArguments(list, ',', out).
void GetComponentListFromString(absl::string_view list,
                                std::vector<std::string>* out);
// A quote-aware split at any character of `delimiters`; data items get no
// special treatment. An unclosed quote is logged. Pieces are unescaped
// ("" -> ") and stripped of enclosing quotes when asked.
void SplitEscapedStringUsing(absl::string_view text,
                             absl::string_view delimiters,
                             std::vector<std::string>* out, bool skip_empty,
                             bool unescape_quotes, bool strip_quotes);
std::vector<std::string> SplitEscapedStringUsing(absl::string_view text,
                                                 absl::string_view delimiters,
                                                 bool skip_empty,
                                                 bool unescape_quotes,
                                                 bool strip_quotes);

// ------------------------------------------------------------ component ids
// The id is the text before the first separator.

// The id's text before its first '/' (the whole id without '/').
std::string GetComponentName(absl::string_view spec, char separator);
// The id's text after its first '/', the whole id without '/'. An id ending
// in '/' stops the process.
std::string GetComponentShortName(absl::string_view spec, char separator);
absl::StatusOr<std::string> GetComponentShortNameWithStatus(
    absl::string_view spec, char separator);
// The id as written; "X" becomes "X/X".
std::string GetComponentId(absl::string_view spec, char separator);
// The text after the first separator.
std::string GetComponentOptions(absl::string_view spec, char separator);

// ------------------------------------------------- spec sets and to-do lists

// Merges two spec sets keyed by short name; a short name given to two
// different specs is logged and gives false with `out` untouched.
bool MergeComponentSets(const std::set<std::string>& set1,
                        const std::set<std::string>& set2,
                        std::set<std::string>* out);
// Whether every spec has a type and a short name, no short name names two
// specs and every name of the ':'-separated to-do is a short name. Each
// fault is logged as a warning; all are examined.
bool HasValidComponentSpecs(const std::set<std::string>& specs,
                            absl::string_view todo);
// Rewrites the to-do with "short1/replace1:short2/replace2": each to-do name
// that is a key becomes its value. A malformed override stops the process.
std::string GetOverrideTodo(absl::string_view todo,
                            absl::string_view override_todo);
absl::StatusOr<std::string> GetOverrideTodoWithStatus(
    absl::string_view todo, absl::string_view override_todo);
// The specs of the list whose short names the to-do names, in list order,
// the first spec of each short name only. A to-do name without a spec stops
// the process.
std::string ReduceComponentList(absl::string_view component_specs,
                                absl::string_view todo);
absl::StatusOr<std::string> ReduceComponentListWithStatus(
    absl::string_view component_specs, absl::string_view todo);
// The spec with every data item written as "#BINDATA#<...>", for logs.
std::string BinEscapedSpec(absl::string_view spec);
// The names of the "${name}" references in the values of an option string
// (':'-separated); also added to `out` when it is given.
std::set<std::string> GetVariables(absl::string_view text,
                                   std::set<std::string>* out = nullptr);
bool HasVariables(absl::string_view text);

}  // namespace ComponentUtilities
}  // namespace nlp

#endif  // NLP_COMPONENTS_COMPONENT_UTILITIES_H_
