/*
 * Reads, rewrites and splits option strings and spec lists. ScanItems cuts an option string into
 * Items, with ReadValue finding where each value ends and decoding it; parsing hands out the
 * decoded values, while the rewriting functions work from the keys and raw text and build their
 * result through AppendItem. Spec lists go through SplitArgumentsWithStatus, a separate scanner
 * that shares only ReadDataItem, the one place where a data item's header is decoded. The plain
 * functions that have a status form call it and pass the outcome to ValueOrDie or OkOrDie. Apart
 * from the compiled variable pattern, no state outlives a call.
 */
#include "nlp/components/component_utilities.h"

#include <glog/logging.h>

#include <cstdint>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "re2/re2.h"

namespace nlp {
namespace ComponentUtilities {
namespace {

constexpr char kQuote = '"';

// Turns a status form into its plain form: an error ends the process with the status message,
// otherwise the value is moved out of the by-value parameter.
template <typename T>
T ValueOrDie(absl::StatusOr<T> result) {
  if (!result.ok()) LOG(FATAL) << result.status().message();
  return *std::move(result);
}

// The counterpart of ValueOrDie for functions that deliver their result through an out parameter.
void OkOrDie(const absl::Status& status) {
  if (!status.ok()) LOG(FATAL) << status.message();
}

// Needs pos <= text.size(), because the subtraction is unsigned and would wrap for a larger pos.
// The callers pass either 0 or an index inside the text.
bool HasPrefixAt(absl::string_view text, size_t pos) {
  return text.size() - pos >= kBinDataPrefix.size() &&
         text.substr(pos, kBinDataPrefix.size()) == kBinDataPrefix;
}

// A data item starting at `pos` of `text`.
struct DataItem {
  // Set only when ReadDataItem returns kNone, as is bytes. Scanners add it to their position to
  // step over the whole item.
  size_t length = 0;             // prefix, count, ':' and bytes
  // Set on failure as well, so that callers can quote the faulty count in their messages.
  absl::string_view count_text;  // what stands between prefix and ':'
  absl::string_view bytes;
};

// Kept as an enum rather than a status because each caller words the same fault differently:
// option values, spec lists and BinEscapedSpec have their own messages.
enum class DataItemError { kNone, kNoColon, kBadCount, kTooLong };

// A count is a decimal number from 0 to 2^31-1. Negative counts are refused:
// they would make the item shorter than its own header.
bool ParseCount(absl::string_view text, int32_t* count) {
  // SimpleAtoi itself fails on text that is not a number and on values outside int32_t, which
  // leaves only the sign to test here.
  return absl::SimpleAtoi(text, count) && *count >= 0;
}

// The caller must have seen the prefix at pos; only then is count_start within the text. For
// "#BINDATA#3:a:b" at 0 the colon is at 10, the count is 3, the bytes are "a:b" and the length is
// 10 + 1 + 3 = 14. The views in item point into text.
DataItemError ReadDataItem(absl::string_view text, size_t pos,
                           DataItem* item) {
  const size_t count_start = pos + kBinDataPrefix.size();
  // The search runs over all the remaining text, so a header that lacks its own colon may pick up
  // a later one. What lies between then fails as a count, giving kBadCount rather than kNoColon.
  const size_t colon = text.find(':', count_start);
  if (colon == absl::string_view::npos) {
    item->count_text = text.substr(count_start);
    return DataItemError::kNoColon;
  }
  item->count_text = text.substr(count_start, colon - count_start);
  int32_t count = 0;
  if (!ParseCount(item->count_text, &count)) return DataItemError::kBadCount;
  // Compares the count with what is left after the colon. The subtraction cannot wrap because
  // colon is an index inside text, and the test must come before substr, which would silently
  // shorten the bytes.
  if (text.size() - (colon + 1) < static_cast<size_t>(count)) {
    return DataItemError::kTooLong;
  }
  item->bytes = text.substr(colon + 1, count);
  item->length = colon + 1 + count - pos;
  return DataItemError::kNone;
}

absl::Status BadLength(absl::string_view count_text) {
  return absl::InvalidArgumentError(
      absl::StrCat("Could not parse length in '", count_text, "'"));
}

// Reads a data item inside an option value.
absl::Status ReadValueDataItem(absl::string_view text, size_t pos,
                               DataItem* item) {
  switch (ReadDataItem(text, pos, item)) {
    case DataItemError::kNone:
      return absl::OkStatus();
    case DataItemError::kNoColon:
    case DataItemError::kBadCount:
      return BadLength(item->count_text);
    case DataItemError::kTooLong:
      return absl::InvalidArgumentError(absl::StrCat(
          "Length encoding exceeds actual string '", text.substr(pos), "'"));
  }
  return absl::InternalError("unreachable");
}

// One item of an option string.
struct Item {
  // Points into the scanned text, like raw, so an Item must not outlive that text. ScanItems never
  // produces an empty key.
  absl::string_view key;
  // The decoded value, owned because dropping quotes can make it differ from every stretch of the
  // text.
  std::string value;
  // Empty both for a bare key and for "key=", which is why the rewriting functions that copy raw
  // values write the two alike.
  absl::string_view raw;  // the value as written
};

// Reads the value that starts `text` (the text after '='): the value and
// the number of raw characters it takes.
absl::Status ReadValue(absl::string_view text, char separator,
                       std::string* value, size_t* raw_length) {
  value->clear();
  bool quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    // Data items are recognized before quotes and separators, and inside quotes too. Stepping over
    // the whole item keeps a quote or separator among its bytes from changing the quoted state or
    // ending the value.
    if (HasPrefixAt(text, i)) {
      DataItem item;
      absl::Status status = ReadValueDataItem(text, i, &item);
      if (!status.ok()) return status;
      i += item.length;
      continue;
    }
    const char c = text[i];
    if (c == kQuote) {
      // A doubled quote flips the state twice and so leaves it as it was, which means escaped
      // quotes need no handling in this pass.
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      break;
    }
    ++i;
  }
  *raw_length = i;
  const absl::string_view raw = text.substr(0, i);
  VLOG(1) << "Get value from '" << text.substr(0, 100) << "'";
  // Needs its own case: the general loop below would read the two adjacent quotes as one escaped
  // quote and return a quote character instead of an empty value.
  if (raw.size() == 2 && raw[0] == kQuote && raw[1] == kQuote) {
    // Empty.
  } else if (raw.size() > 8 && HasPrefixAt(raw, 0)) {
    DataItem item;
    absl::Status status = ReadValueDataItem(raw, 0, &item);
    if (!status.ok()) return status;
    value->assign(item.bytes.data(), item.bytes.size());
  } else if (absl::StartsWith(raw, "--")) {
    value->assign(raw.data(), raw.size());
  } else {
    size_t j = 0;
    while (j < raw.size()) {
      // A data item further inside the value is copied with its prefix and count, so that whoever
      // parses the decoded value as an option string in turn can still recognize it.
      if (HasPrefixAt(raw, j)) {
        DataItem item;
        absl::Status status = ReadValueDataItem(raw, j, &item);
        if (!status.ok()) return status;
        value->append(raw.data() + j, item.length);
        j += item.length;
      } else if (raw[j] == kQuote) {
        // The pair is tested before the single quote, otherwise both would be dropped. The raw
        // value "a""b" loses its outer quotes and keeps one inner quote, giving a"b.
        if (j + 1 < raw.size() && raw[j + 1] == kQuote) {
          value->push_back(kQuote);
          j += 2;
        } else {
          ++j;
        }
      } else {
        value->push_back(raw[j++]);
      }
    }
  }
  VLOG(1) << "Value: " << value->substr(0, 100);
  return absl::OkStatus();
}

// Appends the items to the vector in text order. On an error the items read so far stay in it, so
// callers must look at the status first. For "a=1:b" the '=' is at 1 and the raw length is 1, so
// the scan resumes at 1 + 1 + 1 + 1 = 4 and reads the bare key "b".
absl::Status ScanItems(absl::string_view text, char separator,
                       std::vector<Item>* items) {
  const char stops[] = {'=', separator, '\0'};
  size_t pos = 0;
  while (pos < text.size()) {
    VLOG(1) << "str: " << text.substr(pos, 100);
    // The view covers only the first two array elements, so the closing zero character is not a
    // stop and may occur in a key.
    const size_t q = text.find_first_of(absl::string_view(stops, 2), pos);
    if (q == absl::string_view::npos) {
      items->push_back({text.substr(pos), "", ""});
      break;
    }
    if (text[q] == separator) {
      // An empty stretch between separators, as in "a::b", yields no item.
      if (q > pos) items->push_back({text.substr(pos, q - pos), "", ""});
      pos = q + 1;
      continue;
    }
    // The stop is '=' at this point, with nothing before it since the last separator.
    if (q == pos) {
      return absl::InvalidArgumentError(
          absl::StrCat("Found empty key in '", text.substr(pos), "'"));
    }
    const absl::string_view rest = text.substr(q + 1);
    Item item;
    item.key = text.substr(pos, q - pos);
    size_t raw_length = 0;
    absl::Status status = ReadValue(rest, separator, &item.value, &raw_length);
    if (!status.ok()) return status;
    item.raw = rest.substr(0, raw_length);
    items->push_back(std::move(item));
    // Skips the '=', the raw value and the separator behind it. After the last value this is one
    // past the end of the text, which the loop condition catches before substr could be called
    // with it.
    pos = q + 1 + raw_length + 1;
  }
  return absl::OkStatus();
}

// The returned items still refer to text, so the caller has to keep it alive while using them.
std::vector<Item> ScanItemsOrDie(absl::string_view text, char separator) {
  std::vector<Item> items;
  OkOrDie(ScanItems(text, separator, &items));
  return items;
}

std::string Quoted(absl::string_view value, char separator) {
  if (!NeedsEscaping(value, separator)) return std::string(value);
  return absl::StrCat("\"", value, "\"");
}

// The value is written as given, so quoting is up to the caller. Because keys are never empty, an
// empty out reliably means that this is the first item and needs no separator before it.
void AppendItem(absl::string_view key, absl::string_view written_value,
                bool with_value, char separator, std::string* out) {
  if (!out->empty()) out->push_back(separator);
  out->append(key.data(), key.size());
  if (with_value) {
    out->push_back('=');
    out->append(written_value.data(), written_value.size());
  }
}

// A template so that the map and the vector overloads share one body; StrReplaceAll accepts either
// container. It makes a single pass, so text that was put in is not searched again.
template <typename Replacements>
std::string ReplaceStringsInValuesImpl(absl::string_view text,
                                       absl::string_view separator,
                                       const Replacements& replacements) {
  CHECK_EQ(separator.size(), 1u);
  const char sep = separator[0];
  std::string out;
  for (const Item& item : ScanItemsOrDie(text, sep)) {
    if (item.raw.empty()) {
      AppendItem(item.key, "", false, sep, &out);
    } else if (absl::StrContains(item.raw, kBinDataPrefix)) {
      AppendItem(item.key, item.raw, true, sep, &out);
    } else {
      AppendItem(item.key,
                 Quoted(absl::StrReplaceAll(item.raw, replacements), sep),
                 true, sep, &out);
    }
  }
  return out;
}

// Compiled on first use, which the language makes thread-safe for a function static, and
// deliberately held by a pointer that is never deleted, so no destructor runs at process exit.
const RE2& VariablePattern() {
  static const RE2* const kPattern = new RE2("[a-zA-Z][a-zA-Z_\\-0-9]*");
  return *kPattern;
}

}  // namespace

// ---------------------------------------------------------------- parsing

absl::StatusOr<OptionList> ParseOptionsWithStatus(absl::string_view text,
                                                  char separator) {
  std::vector<Item> items;
  absl::Status status = ScanItems(text, separator, &items);
  if (!status.ok()) return status;
  OptionList options;
  options.reserve(items.size());
  for (Item& item : items) {
    // The key is copied because it is a view into text, while the value is owned by the item and
    // can be moved; hence the non-const loop variable.
    options.emplace_back(std::string(item.key), std::move(item.value));
  }
  if (VLOG_IS_ON(1)) {
    for (const auto& option : options) {
      VLOG(1) << "Options: " << option.first << "="
              << option.second.substr(0, 100);
    }
  }
  return options;
}

OptionList ParseOptions(absl::string_view text, char separator) {
  return ValueOrDie(ParseOptionsWithStatus(text, separator));
}

void ParseOptionsString(absl::string_view text, OptionList* out) {
  *out = ParseOptions(text, ':');
}

OptionList ParseOptionsStringWithComma(absl::string_view text) {
  return ParseOptions(text, ',');
}

// Returns a reference into options or to fallback itself, so both must outlive its use. Passing a
// temporary string as fallback and keeping the reference leaves it dangling.
const std::string& FindOptionValue(absl::string_view key,
                                   const OptionList& options,
                                   const std::string& fallback) {
  for (const auto& option : options) {
    if (option.first == key) return option.second;
  }
  return fallback;
}

// -------------------------------------------------------------- rewriting

std::string ReduceOptionsString(absl::string_view text, char separator,
                                const std::set<std::string>& keep,
                                const std::set<std::string>& drop) {
  // Writes raw rather than decoded values, so data items and existing quotes survive. With ':' as
  // separator and only a kept, "a=x,y:b=2" becomes a="x,y", since the comma calls for quotes.
  std::string out;
  for (const Item& item : ScanItemsOrDie(text, separator)) {
    const std::string key(item.key);
    VLOG(1) << "Include key '" << key << "'";
    // Tested before keep, so a key found in both sets is dropped.
    if (drop.count(key) != 0) continue;
    if (!keep.empty() && keep.count(key) == 0) continue;
    AppendItem(item.key, Quoted(item.raw, separator), !item.raw.empty(),
               separator, &out);
  }
  return out;
}

std::string SetValuesInOptionsString(
    absl::string_view text, char separator,
    const absl::flat_hash_map<std::string, std::string>& values) {
  // Duplicate keys each get the new value, and a bare key gains an '='. Items that are not named
  // are copied raw, without a new quoting decision.
  std::string out;
  for (const Item& item : ScanItemsOrDie(text, separator)) {
    auto it = values.find(std::string(item.key));
    if (it != values.end()) {
      AppendItem(item.key, Quoted(it->second, separator), true, separator,
                 &out);
    } else {
      AppendItem(item.key, item.raw, !item.raw.empty(), separator, &out);
    }
  }
  return out;
}

std::string ReplaceStringsInValues(
    absl::string_view text, absl::string_view separator,
    const std::map<std::string, std::string>& replacements) {
  return ReplaceStringsInValuesImpl(text, separator, replacements);
}

std::string ReplaceStringsInValues(
    absl::string_view text, absl::string_view separator,
    const std::vector<std::pair<std::string, std::string>>& replacements) {
  return ReplaceStringsInValuesImpl(text, separator, replacements);
}

// An enclosed value such as "a,b" in quotes passes as already quoted. If the second character is a
// quote too, the opening pair closes at once and the content lies outside the quotes, so the
// characters are examined after all.
bool NeedsEscaping(absl::string_view value, char separator) {
  if (value.empty()) return false;
  if (HasPrefixAt(value, 0)) return false;
  if (value.size() >= 2 && value.front() == kQuote &&
      value.back() == kQuote && value[1] != kQuote) {
    return false;
  }
  for (char c : value) {
    // The comma counts whatever the separator is, because option strings are embedded in spec
    // lists that are joined by ','.
    if (c == ',' || c == '=' || c == separator) return true;
  }
  return false;
}

// -------------------------------------------------------------- splitting

absl::Status SplitArgumentsWithStatus(absl::string_view text, char separator,
                                      std::vector<std::string>* out) {
  // Pieces are gathered here and moved to out only at the end, so an error leaves out unchanged.
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    if (HasPrefixAt(text, i)) {
      DataItem item;
      switch (ReadDataItem(text, i, &item)) {
        case DataItemError::kNone:
          break;
        case DataItemError::kNoColon:
          return absl::InvalidArgumentError(absl::StrCat(
              "Found invalid #BINDATA# escape in '", text, "'"));
        case DataItemError::kBadCount:
          return BadLength(item.count_text);
        case DataItemError::kTooLong:
          return absl::InvalidArgumentError(absl::StrCat(
              "Length encoding exceeds actual string '", text, "'"));
      }
      // The item is copied with its header, since the piece will be parsed again later and the
      // count is needed then.
      piece.append(text.data() + i, item.length);
      i += item.length;
      continue;
    }
    const char c = text[i++];
    if (c == separator && !quoted) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // Puts the string back into a known state after the move, which by itself leaves its content
      // unspecified.
      piece.clear();
      quoted = false;
      continue;
    }
    piece.push_back(c);
    if (c == kQuote) quoted = !quoted;
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  for (std::string& p : pieces) out->push_back(std::move(p));
  return absl::OkStatus();
}

void SplitArguments(absl::string_view text, char separator,
                    std::vector<std::string>* out) {
  OkOrDie(SplitArgumentsWithStatus(text, separator, out));
}

std::set<std::string> GetComponentSpecs(absl::string_view list) {
  std::vector<std::string> pieces;
  SplitArguments(list, ',', &pieces);
  return std::set<std::string>(pieces.begin(), pieces.end());
}

void GetComponentListFromString(absl::string_view list,
                                std::vector<std::string>* out) {
  SplitArguments(list, ',', out);
}

// With skip_empty off, each delimiter outside quotes ends a piece even if it is empty, so "a," at
// ',' gives "a" and "", and an empty text gives one empty piece. Results are appended to out.
void SplitEscapedStringUsing(absl::string_view text,
                             absl::string_view delimiters,
                             std::vector<std::string>* out, bool skip_empty,
                             bool unescape_quotes, bool strip_quotes) {
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  for (char c : text) {
    if (quoted || delimiters.find(c) == absl::string_view::npos) {
      piece.push_back(c);
      if (c == kQuote) quoted = !quoted;
      continue;
    }
    if (!piece.empty() || !skip_empty) pieces.push_back(piece);
    piece.clear();
  }
  if (quoted) LOG(ERROR) << "Unclosed quotation in '" << text << "'";
  if (!piece.empty() || !skip_empty) pieces.push_back(piece);
  for (std::string& p : pieces) {
    // Unescaping comes before stripping: "a""b" first becomes "a"b" and then a"b. Stripping looks
    // only at the first and last character of the piece.
    if (unescape_quotes) p = absl::StrReplaceAll(p, {{"\"\"", "\""}});
    if (strip_quotes && p.size() > 2 && p.front() == kQuote &&
        p.back() == kQuote) {
      p = p.substr(1, p.size() - 2);
    }
    if (skip_empty && p.empty()) continue;
    out->push_back(std::move(p));
  }
}

std::vector<std::string> SplitEscapedStringUsing(absl::string_view text,
                                                 absl::string_view delimiters,
                                                 bool skip_empty,
                                                 bool unescape_quotes,
                                                 bool strip_quotes) {
  std::vector<std::string> out;
  SplitEscapedStringUsing(text, delimiters, &out, skip_empty, unescape_quotes,
                          strip_quotes);
  return out;
}

// ------------------------------------------------------------ component ids

namespace {
// Without a separator find returns npos, and substr then yields the whole spec. The result is a
// view into spec.
absl::string_view IdOf(absl::string_view spec, char separator) {
  return spec.substr(0, spec.find(separator));
}
}  // namespace

std::string GetComponentName(absl::string_view spec, char separator) {
  const absl::string_view id = IdOf(spec, separator);
  return std::string(id.substr(0, id.find('/')));
}

absl::StatusOr<std::string> GetComponentShortNameWithStatus(
    absl::string_view spec, char separator) {
  // Cutting off the options first keeps a '/' in an option value from being taken for the id's
  // slash: "A:path=/x" has the short name "A". Only the first '/' of the id counts, so "A/b/c"
  // gives "b/c".
  const absl::string_view id = IdOf(spec, separator);
  const size_t slash = id.find('/');
  if (slash == absl::string_view::npos) return std::string(id);
  if (slash + 1 == id.size()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "The separator '/' is not followed by a short name in ", spec));
  }
  return std::string(id.substr(slash + 1));
}

std::string GetComponentShortName(absl::string_view spec, char separator) {
  return ValueOrDie(GetComponentShortNameWithStatus(spec, separator));
}

std::string GetComponentId(absl::string_view spec, char separator) {
  const absl::string_view id = IdOf(spec, separator);
  if (id.find('/') == absl::string_view::npos) return absl::StrCat(id, "/", id);
  return std::string(id);
}

// Only the first separator is removed: "A/a:x=1:y=2" gives "x=1:y=2". A spec without options gives
// an empty string.
std::string GetComponentOptions(absl::string_view spec, char separator) {
  const size_t pos = spec.find(separator);
  if (pos == absl::string_view::npos) return "";
  return std::string(spec.substr(pos + 1));
}

// ------------------------------------------------- spec sets and to-do lists

bool MergeComponentSets(const std::set<std::string>& set1,
                        const std::set<std::string>& set2,
                        std::set<std::string>* out) {
  // Holds copies of the specs of both sets. Since out is cleared only after both have been read,
  // it may be the same object as set1 or set2.
  std::map<std::string, std::string> by_short_name;
  for (const std::string& spec : set1) {
    // Ends the process for an id that ends in '/', so this function reports only clashes of short
    // names through its result.
    const std::string short_name = GetComponentShortName(spec, ':');
    VLOG(1) << short_name << "\t" << spec;
    auto inserted = by_short_name.emplace(short_name, spec);
    if (!inserted.second && inserted.first->second != spec) {
      LOG(ERROR) << "Double inclusion of short_name: " << short_name;
      LOG(ERROR) << "Offending component set: " << absl::StrJoin(set1, ",");
      return false;
    }
  }
  for (const std::string& spec : set2) {
    const std::string short_name = GetComponentShortName(spec, ':');
    auto inserted = by_short_name.emplace(short_name, spec);
    // The same spec in both sets is accepted. "A/a" and "A/a:x=1" clash, because the whole specs
    // are compared and not just the ids.
    if (!inserted.second && inserted.first->second != spec) {
      LOG(ERROR) << "Reused short_name has different spec: " << short_name;
      LOG(ERROR) << "Original spec: " << inserted.first->second;
      LOG(ERROR) << "Offending component set: " << absl::StrJoin(set2, ",");
      return false;
    }
  }
  out->clear();
  for (const auto& entry : by_short_name) out->insert(entry.second);
  return true;
}

bool HasValidComponentSpecs(const std::set<std::string>& specs,
                            absl::string_view todo) {
  bool valid = true;
  std::map<std::string, std::string> by_short_name;
  const std::string listing = absl::StrJoin(specs, ",");
  for (const std::string& spec : specs) {
    // Takes the id apart by hand instead of calling GetComponentShortName, which would stop the
    // process on "A/" where a warning is wanted.
    const absl::string_view id = IdOf(spec, ':');
    const size_t slash = id.find('/');
    const absl::string_view type = id.substr(0, slash);
    const absl::string_view short_name =
        slash == absl::string_view::npos ? id : id.substr(slash + 1);
    if (type.empty() || short_name.empty()) {
      LOG(WARNING) << "Bad component spec: " << spec;
      valid = false;
      // A bad spec is not entered in the map, so a to-do name that relies on it is reported as
      // missing too.
      continue;
    }
    auto inserted = by_short_name.emplace(std::string(short_name), spec);
    if (!inserted.second && inserted.first->second != spec) {
      LOG(WARNING) << "Could not insert: " << spec << "\n"
                   << "List of components: " << listing;
      valid = false;
    }
  }
  for (absl::string_view name : absl::StrSplit(todo, ':', absl::SkipEmpty())) {
    if (by_short_name.count(std::string(name)) == 0) {
      LOG(WARNING) << "WARNING: Did not find component spec for operation '"
                   << name << "'\n"
                   << "List of components: " << listing;
      valid = false;
    }
  }
  return valid;
}

absl::StatusOr<std::string> GetOverrideTodoWithStatus(
    absl::string_view todo, absl::string_view override_todo) {
  const absl::Status malformed = absl::InvalidArgumentError(absl::StrCat(
      "Could not parse key-value list. Expected a string of form: "
      "'shortname1/replace1:shortname2/replace2:...' but got ",
      override_todo));
  if (override_todo.empty()) return malformed;
  std::map<std::string, std::string> replacements;
  // Empty parts are not skipped here, unlike in the to-do, so a trailing ':' makes the override
  // malformed.
  for (absl::string_view pair : absl::StrSplit(override_todo, ':')) {
    const size_t slash = pair.find('/');
    if (slash == absl::string_view::npos) return malformed;
    // Skips a run of slashes, so "a//b" maps a to b, while a later slash belongs to the value:
    // "a/b/c" maps a to b/c.
    const size_t value_start = pair.find_first_not_of('/', slash);
    if (value_start == absl::string_view::npos) return malformed;
    // emplace keeps the first entry when a name is given twice.
    replacements.emplace(std::string(pair.substr(0, slash)),
                         std::string(pair.substr(value_start)));
  }
  std::vector<std::string> names;
  for (absl::string_view name : absl::StrSplit(todo, ':', absl::SkipEmpty())) {
    // Each name is looked up once and replacements are not chained: the to-do "a:b" with "a/b:b/c"
    // becomes "b:c". Override names that the to-do lacks have no effect.
    auto it = replacements.find(std::string(name));
    names.push_back(it == replacements.end() ? std::string(name) : it->second);
  }
  return absl::StrJoin(names, ":");
}

std::string GetOverrideTodo(absl::string_view todo,
                            absl::string_view override_todo) {
  return ValueOrDie(GetOverrideTodoWithStatus(todo, override_todo));
}

absl::StatusOr<std::string> ReduceComponentListWithStatus(
    absl::string_view component_specs, absl::string_view todo) {
  std::vector<std::string> specs;
  absl::Status status = SplitArgumentsWithStatus(component_specs, ',', &specs);
  if (!status.ok()) return status;
  std::set<std::string> wanted;
  for (absl::string_view name : absl::StrSplit(todo, ':', absl::SkipEmpty())) {
    wanted.insert(std::string(name));
  }
  std::vector<std::string> kept;
  for (const std::string& spec : specs) {
    absl::StatusOr<std::string> short_name =
        GetComponentShortNameWithStatus(spec, ':');
    // Fails for a malformed id even if the to-do does not ask for that spec.
    if (!short_name.ok()) return short_name.status();
    // Erasing the name both tests for it and uses it up. For "A/a,B/b,C/a" and the to-do "a" only
    // "A/a" is kept, and whatever remains in wanted afterwards had no spec.
    if (wanted.erase(*short_name) != 0) kept.push_back(spec);
  }
  if (!wanted.empty()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Could not find component specs for operations: '",
        absl::StrJoin(wanted, ":"), "' while parsing ",
        "component specs: ", component_specs));
  }
  return absl::StrJoin(kept, ",");
}

std::string ReduceComponentList(absl::string_view component_specs,
                                absl::string_view todo) {
  return ValueOrDie(ReduceComponentListWithStatus(component_specs, todo));
}

std::string BinEscapedSpec(absl::string_view spec) {
  size_t pos = spec.find(kBinDataPrefix);
  if (pos == absl::string_view::npos) return std::string(spec);
  std::string out;
  // The end of the last data item handled; the text from here to the next prefix is copied
  // unchanged.
  size_t copied = 0;
  while (pos != absl::string_view::npos) {
    DataItem item;
    switch (ReadDataItem(spec, pos, &item)) {
      case DataItemError::kNone:
        break;
      case DataItemError::kNoColon:
        // LOG(FATAL) does not return, so these cases need no break.
        LOG(FATAL) << "Found invalid #BINDATA# escape in '"
                   << spec.substr(pos + kBinDataPrefix.size()) << "'";
      case DataItemError::kBadCount:
        LOG(FATAL) << "Could not parse length in '" << item.count_text << "'";
      case DataItemError::kTooLong:
        LOG(FATAL) << "Length encoding exceeds actual string '"
                   << spec.substr(copied) << "'";
    }
    absl::StrAppend(&out, spec.substr(copied, pos - copied), kBinDataPrefix,
                    "<...>");
    copied = pos + item.length;
    // Resuming after the item's bytes keeps a prefix that occurs among them from being read as
    // another item.
    pos = spec.find(kBinDataPrefix, copied);
  }
  absl::StrAppend(&out, spec.substr(copied));
  return out;
}

std::set<std::string> GetVariables(absl::string_view text,
                                   std::set<std::string>* out) {
  std::set<std::string> names;
  // Parses first, so a malformed option string stops the process. References are sought in decoded
  // values, not in keys.
  for (const auto& option : ParseOptions(text, ':')) {
    const absl::string_view value = option.second;
    size_t pos = 0;
    while ((pos = value.find("${", pos)) != absl::string_view::npos) {
      const size_t close = value.find('}', pos + 2);
      // No '}' follows, so no later "${" in this value could be closed either.
      if (close == absl::string_view::npos) break;
      const absl::string_view name = value.substr(pos + 2, close - pos - 2);
      if (RE2::FullMatch(re2::StringPiece(name.data(), name.size()),
                         VariablePattern())) {
        names.insert(std::string(name));
      }
      pos = close;
    }
  }
  // Adds to out without clearing it, so one set can collect names over several calls, while the
  // returned set holds those of this text alone.
  if (out != nullptr) out->insert(names.begin(), names.end());
  return names;
}

// Stops the process on a malformed option string, as GetVariables does.
bool HasVariables(absl::string_view text) { return !GetVariables(text).empty(); }

}  // namespace ComponentUtilities
}  // namespace nlp
