#include "nlp/preproc/internal/preproc_subsentence_splitter.h"

#include <glog/logging.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_component_options.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "util/base32/base32.h"
#include "util/thread/blocking_counter.h"

// Read in Initialize only, so a later change of the flag does not affect a splitter that is
// already set up.
ABSL_FLAG(int32_t, preproc_subsentence_splitter_thread_pool_size, 1,
          "Threads that measure the pieces of one call of a sub-sentence splitter; 1 measures "
          "them on the calling thread.");

namespace nlp {
namespace {

// Parts of a text between single spaces (runs of spaces count as one).
int64_t GetNumTokens(absl::string_view text) {
  // Only the space character separates parts: "a  b" counts 2, "a\tb" counts 1, and an empty
  // surface counts 0.
  const auto parts = absl::StrSplit(text, ' ', absl::SkipEmpty());
  return std::distance(parts.begin(), parts.end());
}

// True for an empty text as well, since there is no character to fail the test.
bool IsAsciiBlank(absl::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); });
}

absl::Status ParseInt(absl::string_view value, const char* message, int32_t* out) {
  if (!absl::SimpleAtoi(value, out)) {
    return absl::InvalidArgumentError(absl::StrCat(message, "'", value, "'"));
  }
  return absl::OkStatus();
}

absl::Status ParseBool(absl::string_view value, const char* message, bool* out) {
  if (!absl::SimpleAtob(value, out)) {
    return absl::InvalidArgumentError(absl::StrCat(message, "'", value, "'"));
  }
  return absl::OkStatus();
}

// The text preprocessed as one segment with the to-do.
absl::StatusOr<Segment> ApplyVarnel(const VarnelLight& light, const ExtendedPreprocOptions& options,
                                    absl::string_view text, absl::string_view todo) {
  // The caller's options are copied because the two switches below differ from the running call.
  // The token offsets of the result are used as cut positions in `text`, so the text has to come
  // back as one unaltered segment.
  ExtendedPreprocOptions whole = options;
  whole.sanitize = false;
  whole.split_segments = false;
  VLOG(5) << "Apply operations: '" << todo << "' to " << text.size() << " bytes";
  std::vector<Segment> segments;
  absl::Status status = light.Preprocess(whole, todo, text, &segments);
  if (!status.ok()) return status;
  if (segments.size() != 1) {
    return absl::InternalError(absl::StrCat("Produced ", segments.size(),
                                            " segments instead of one with the todo '", todo, "'"));
  }
  return std::move(segments[0]);
}

// The byte position of the middle character of the text (counted in UTF-8
// lead bytes); 0 for a text of one character.
size_t MiddleCharacter(absl::string_view text) {
  // Start positions of the characters. For "aéb" they are 0, 1 and 3, so the middle is starts[1] =
  // 1 and the halves are "a" and "éb". Byte 0 counts even if it is a continuation byte, so with
  // two or more starts the result lies strictly inside the text and both halves are non-empty.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts.size() < 2 ? 0 : starts[starts.size() / 2];
}

}  // namespace

// Each setting goes back to its default first, so a repeated call does not inherit anything from
// earlier options. Then the options are read, the inner pipeline is described, the limits are
// checked against each other, and only then are the pipeline and the thread pool built.
absl::Status PreprocSubSentenceSplitter::Initialize(const std::string& options) {
  SetMode(PREPROC_SPLIT);
  get_todo_from_options_ = true;
  skip_in_training_ = false;
  strict_ = false;
  // The largest int32 stands for "no limit"; a negative `max_length` is mapped to the same value
  // below.
  max_length_ = std::numeric_limits<int32_t>::max();
  max_length_offset_ = 0;
  predecessor_cost_offset_ = 0;
  successor_cost_offset_ = 0;
  todo_.clear();
  varnel_light_.reset();
  thread_pool_.reset();

  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  vesk_nn::VarnelPB inner;
  std::map<std::string, std::string> variables;
  std::string spm;
  std::string wpm_model;
  bool has_spm_model = false;
  bool has_serialized_spm_model = false;
  bool has_wpm_model = false;
  bool has_todo = false;
  for (const auto& [key, value] : *parsed) {
    absl::Status status;
    if (key == "max_length") {
      status = ParseInt(value, "Could not parse integer ", &max_length_);
      if (max_length_ < 0) max_length_ = std::numeric_limits<int32_t>::max();
    } else if (key == "max_length_offset") {
      status = ParseInt(value, "Could not parse integer ", &max_length_offset_);
    } else if (key == "predecessor_cost_offset") {
      status = ParseInt(value, "Could not parse integer value ", &predecessor_cost_offset_);
    } else if (key == "successor_cost_offset") {
      status = ParseInt(value, "Could not parse integer value ", &successor_cost_offset_);
    } else if (key == "strict") {
      status = ParseBool(value, "Could not parse boolean ", &strict_);
    } else if (key == "skip_in_training") {
      status = ParseBool(value, "Could not parse boolean value ", &skip_in_training_);
    } else if (key == "todo") {
      todo_ = value;
      has_todo = true;
      get_todo_from_options_ = false;
    } else if (key == "epp_components") {
      std::vector<std::string> specs;
      status = ComponentUtilities::SplitArgumentsWithStatus(value, ',', &specs);
      // A repeated `epp_components` replaces the earlier list instead of adding to it.
      inner.clear_extended_preproc_components();
      // Sorted, each once.
      std::sort(specs.begin(), specs.end());
      // std::unique drops adjacent duplicates only, so it depends on the sort above. The
      // components are therefore added in sorted order, not in the order given.
      specs.erase(std::unique(specs.begin(), specs.end()), specs.end());
      for (std::string& spec : specs) inner.add_extended_preproc_components(std::move(spec));
    } else if (key == "spm_model") {
      spm = value;
      has_spm_model = !value.empty();
      get_todo_from_options_ = false;
    } else if (key == "serialized_spm_model") {
      // From here `spm` holds the decoded model bytes, whereas `spm_model` stores a path in the
      // same variable. The two flags tell which one it is.
      if (!util::Base32DecodeLenient(value, &spm)) {
        status = absl::InvalidArgumentError(
            absl::StrCat("Could not decode serialized_model from base32: ", value));
      }
      has_serialized_spm_model = !value.empty();
      get_todo_from_options_ = false;
    } else if (key == "wpm_model") {
      wpm_model = value;
      has_wpm_model = !value.empty();
      get_todo_from_options_ = false;
    } else if (key == "varnel_map") {
      for (absl::string_view item : absl::StrSplit(value, ',')) {
        // Only the first '=' separates, so "a=b=c" sets a to "b=c"; an item without '=' gets an
        // empty value.
        const std::pair<std::string, std::string> variable =
            absl::StrSplit(item, absl::MaxSplits('=', 1));
        // insert keeps an existing entry, so the first value given for a name wins.
        variables.insert(variable);
      }
    } else if (key == "get_todo_from_options") {
      LOG(WARNING) << "Option '" << key
                   << "' is ignored. It will be true by default unless `todo`, `wpm_model`, "
                      "`spm_model`, or `serialized_spm_model` is explicitly provided.";
    } else if (key == "split_hierarchically") {
      LOG(WARNING) << "Option '" << key << "' is ignored.";
    } else {
      status = absl::InvalidArgumentError(absl::StrCat("Unknown option '", key, "'"));
    }
    if (!status.ok()) return status;
  }

  if (!get_todo_from_options_) {
    if ((has_spm_model || has_serialized_spm_model) && has_wpm_model) {
      return absl::InvalidArgumentError(
          "Define spm model or wpm model at most once and exclusively.");
    }
    if (has_spm_model && has_serialized_spm_model) {
      return absl::InvalidArgumentError(
          "Do not used both an spm model path and a serialized spm model.");
    }
    if (strict_ && (has_serialized_spm_model + has_spm_model + has_wpm_model) != 1) {
      return absl::InvalidArgumentError(
          "You must define a sentence piece model or word piece model exclusively.");
    }
    // Annotate mode keeps the tokens and their byte offsets and writes the pieces, joined by
    // spaces, into the surface, where GetNumTokens counts them.
    const std::string strict = absl::StrCat(":strict=", strict_ ? "1" : "0", ":mode=annotate");
    if (has_spm_model || has_serialized_spm_model) {
      if (has_spm_model) {
        inner.add_extended_preproc_components(
            absl::StrCat("PreprocSentencePieceModel/spm", strict, ":model=", spm));
      } else {
        // The bytes are encoded again, and the prefix is followed by the length of the encoded
        // text, not of the decoded bytes.
        const std::string base32 = util::Base32Encode(spm);
        inner.add_extended_preproc_components(absl::StrCat(
            "PreprocSentencePieceModel/spm", strict,
            ":serialized_model=", ComponentUtilities::kBinDataPrefix, base32.size(), ":", base32));
      }
      absl::StrAppend(&todo_, todo_.empty() ? "" : ":", "spm");
    } else if (has_wpm_model) {
      inner.add_extended_preproc_components(
          absl::StrCat("PreprocWordPieceModel/wpm", strict, ":model=", wpm_model));
      inner.add_extended_preproc_components("PreprocUpp2Light/upp");
      if (!has_todo && todo_.empty()) todo_ = "upp:wpm";
    } else if (!has_todo) {
      inner.add_extended_preproc_components("PreprocUpp2Light/upp");
      todo_ = "upp";
    }
  }

  if (max_length_offset_ < 0 || predecessor_cost_offset_ < 0 || successor_cost_offset_ < 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("Cost offsets must not be negative: max_length_offset=", max_length_offset_,
                     " predecessor_cost_offset=", predecessor_cost_offset_,
                     " successor_cost_offset=", successor_cost_offset_));
  }
  // At least one unit must remain: with max_length 10 an offset of 9 passes and 10 is rejected. A
  // max_length of 0 fails here too, even with offset 0.
  if (max_length_offset_ >= max_length_) {
    return absl::InvalidArgumentError(absl::StrCat("The requested `max_length=", max_length_,
                                                   "` budget is less than or equal to "
                                                   "`max_length_offset=",
                                                   max_length_offset_,
                                                   "`. This can lead to wrong sub-sentence "
                                                   "splits. Please adjust your parameters."));
  }
  // Widened before adding because the sum of two int32 offsets can overflow. With max_length 10,
  // offsets 5 and 4 leave a budget of 1, while 5 and 5 are rejected.
  if (int64_t{predecessor_cost_offset_} + successor_cost_offset_ >= max_length_) {
    return absl::InvalidArgumentError(
        absl::StrCat("The requested `max_length=", max_length_,
                     "` budget is lower than the sum of the "
                     "`predecessor_cost_offset=",
                     predecessor_cost_offset_,
                     "` and the "
                     "`successor_cost_offset=",
                     successor_cost_offset_,
                     "`. This can lead to wrong "
                     "sub-sentence splits. Please adjust your parameters."));
  }

  if (!get_todo_from_options_) {
    absl::StatusOr<std::unique_ptr<VarnelLight>> light =
        VarnelLight::Create(inner, variables, /*use_shared_factory=*/false, nullptr, {});
    if (!light.ok()) return light.status();
    varnel_light_ = *std::move(light);
    LOG(INFO) << "Final todo: " << todo_;
  }
  const int32_t pool_size = absl::GetFlag(FLAGS_preproc_subsentence_splitter_thread_pool_size);
  if (pool_size > 1) {
    thread_pool_ = std::make_unique<util::ThreadPool>("subsentence_splitter", pool_size);
  }
  return absl::OkStatus();
}

absl::StatusOr<std::string> PreprocSubSentenceSplitter::GetToDo(
    const ExtendedPreprocOptions& options) const {
  if (!get_todo_from_options_) return todo_;
  const absl::optional<std::string> running =
      options.GetOption(ExtendedPreprocOptions::kPreprocTodo);
  if (!running.has_value()) {
    if (strict_) {
      return absl::InvalidArgumentError(
          absl::StrCat("Could not find '", ExtendedPreprocOptions::kPreprocTodo, "' in options."));
    }
    return std::string();
  }
  const std::string own = GetShortName();
  std::vector<absl::string_view> after;
  bool seen = false;
  for (absl::string_view name : absl::StrSplit(*running, ':')) {
    if (name == own) {
      seen = true;
    } else if (seen) {
      after.push_back(name);
    }
  }
  if (!after.empty()) return absl::StrJoin(after, ":");
  return seen ? std::string() : *running;
}

// Limits of one call: the configured maximum, overridden by the call's options where these are
// present and not empty. A negative total is not read as "no limit" here, unlike `max_length`;
// BudgetFor then judges what remains.
absl::StatusOr<PreprocSubSentenceSplitter::Budgets> PreprocSubSentenceSplitter::ReadBudgets(
    const ExtendedPreprocOptions& options) const {
  Budgets budgets;
  budgets.total = max_length_;
  const std::pair<const char*, int64_t*> per_call[] = {
      {ExtendedPreprocOptions::kSkelvoOffset, &budgets.skelvo},
      {ExtendedPreprocOptions::kBudget, &budgets.total}};
  for (const auto& [key, target] : per_call) {
    const absl::optional<std::string> value = options.GetOption(key);
    if (!value.has_value() || value->empty()) continue;
    int32_t parsed;
    if (!absl::SimpleAtoi(*value, &parsed)) {
      return absl::InvalidArgumentError(absl::StrCat("Could not parse '", *value, "'"));
    }
    *target = parsed;
  }
  return budgets;
}

absl::StatusOr<int64_t> PreprocSubSentenceSplitter::BudgetFor(const Budgets& budgets,
                                                              int64_t cost) {
  // With a total of 128, a cost of 2 and a skelvo offset of 6, the budget is 120. A result below 1
  // is an error, because the packing loop needs room for at least one part to move forward.
  const int64_t budget = budgets.total - (cost + budgets.skelvo);
  if (budget < 1) {
    return absl::InvalidArgumentError(absl::StrCat("The budget ", budgets.total,
                                                   " leaves no room after the cost offset ", cost,
                                                   " and the skelvo offset ", budgets.skelvo));
  }
  return budget;
}

// Cost reserved for a sub-segment that starts at token `i` of `count`. A positive
// `max_length_offset` overrides the other two. Otherwise, with predecessor 3 and successor 2, the
// first token gives 2, a middle one 5, the last 3, and a sole token 5.
int64_t PreprocSubSentenceSplitter::CostOffset(int i, int count) const {
  if (max_length_offset_ > 0) return max_length_offset_;
  const int64_t both = int64_t{predecessor_cost_offset_} + successor_cost_offset_;
  if (i == 0) return count == 1 ? both : successor_cost_offset_;
  if (i == count - 1) return predecessor_cost_offset_;
  return both;
}

absl::Status PreprocSubSentenceSplitter::Split(const ExtendedPreprocOptions& options,
                                               SplittableSegment* pieces) const {
  if (skip_in_training_ && !IsInferenceCall(options)) return absl::OkStatus();
  Count("num-in-segments", pieces->NumSegments());
  Count("text-size", pieces->GetText().size());

  std::unique_ptr<VarnelLight> per_call;
  if (get_todo_from_options_) {
    // Built once per call from the call's factory and then shared by the measurements of every
    // piece, including those on pool threads.
    absl::StatusOr<std::unique_ptr<VarnelLight>> light =
        VarnelLight::Create(vesk_nn::VarnelPB(), {}, false, nullptr, options.factory);
    if (!light.ok()) return light.status();
    per_call = *std::move(light);
  }
  const VarnelLight& light = per_call != nullptr ? *per_call : *varnel_light_;

  // No piece is cut until each one has been measured, so these views and their order still match
  // the pieces while the offsets are computed.
  std::vector<absl::string_view> texts;
  for (auto it = pieces->begin(); it != pieces->end(); ++it) texts.push_back(pieces->GetText(it));
  std::vector<absl::StatusOr<std::vector<int>>> offsets(texts.size());
  if (thread_pool_ == nullptr || texts.size() == 1) {
    for (size_t i = 0; i < texts.size(); ++i) {
      offsets[i] = SplitSegment(light, options, texts[i]);
      if (!offsets[i].ok()) return offsets[i].status();
    }
  } else {
    util::BlockingCounter done(static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
      // Each task writes only its own slot of `offsets`, so no lock is needed. `i` is captured by
      // value because the loop changes it; the rest is captured by reference, which is why the
      // function must not return before Wait.
      thread_pool_->Schedule([&, i] {
        offsets[i] = SplitSegment(light, options, texts[i]);
        done.DecrementCount();
      });
    }
    done.Wait();
    // On the pool a failing piece does not stop the others; the first error in piece order is
    // returned, whichever task failed first.
    for (const absl::StatusOr<std::vector<int>>& piece : offsets) {
      if (!piece.ok()) return piece.status();
    }
  }

  size_t i = 0;
  for (auto it = pieces->begin(); it != pieces->end(); ++i) {
    if (offsets[i]->empty()) {
      ++it;
      continue;
    }
    absl::StatusOr<SplittableSegment::Iterator> next = pieces->Split(it, *offsets[i]);
    if (!next.ok()) return next.status();
    // The iterator must now stand at the next original piece, past the sub-segments just made;
    // otherwise offsets[i] would be applied to the wrong piece.
    it = *next;
  }
  VLOG(5) << "Sub-segments: " << pieces->NumSegments();
  Count("num-out-segments", pieces->NumSegments());
  return absl::OkStatus();
}

// Returns the ascending end offsets of the sub-segments, or an empty list when the text should
// stay whole because it is blank or within budget.
absl::StatusOr<std::vector<int>> PreprocSubSentenceSplitter::SplitSegment(
    const VarnelLight& light, const ExtendedPreprocOptions& options, absl::string_view text) const {
  std::vector<int> offsets;
  if (IsAsciiBlank(text)) return offsets;
  // Offsets are ints, so a longer text could not be addressed.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return absl::InvalidArgumentError("Text too long to split");
  }
  absl::StatusOr<Budgets> budgets = ReadBudgets(options);
  if (!budgets.ok()) return budgets.status();
  // The test of the whole text subtracts only `max_length_offset`, as an uncut text has no
  // neighbouring sub-segments. With max_length 10, predecessor 3 and successor 2, a text of 9
  // parts stays whole, though a sub-segment starting at a middle token gets only 5.
  absl::StatusOr<int64_t> piece_budget = BudgetFor(*budgets, max_length_offset_);
  if (!piece_budget.ok()) return piece_budget.status();
  absl::StatusOr<std::string> todo = GetToDo(options);
  if (!todo.ok()) return todo.status();
  absl::StatusOr<Segment> segment = ApplyVarnel(light, options, text, *todo);
  if (!segment.ok()) return segment.status();
  if (GetNumTokens(PreprocUtilities::GetSurfaceText(*segment)) <= *piece_budget) {
    VLOG(5) << "Within budget: " << *piece_budget;
    return offsets;
  }

  Count("num-segments-to-subsegments-splits", 1);
  VLOG(1) << "The segment must be chunked since it exceeds a budget of " << *piece_budget;
  const std::string raw = PreprocUtilities::GetRawText(*segment);
  const int count = segment->tokens_size();
  for (int i = 0; i < count;) {
    // Computed anew for each sub-segment, since the offset depends on the token at which it
    // starts.
    absl::StatusOr<int64_t> budget = BudgetFor(*budgets, CostOffset(i, count));
    if (!budget.ok()) return budget.status();
    VLOG(5) << "Budget with offset at idx(" << i << "): " << *budget;
    if (GetNumTokens(segment->tokens(i).surface()) > *budget) {
      VLOG(5) << "Found long token";
      absl::Status status =
          SplitLongToken(light, options, raw, segment->tokens(i), *budget, &offsets);
      if (!status.ok()) return status;
      ++i;
    } else {
      i = CombineTokensToSegment(*segment, *budget, i, &offsets);
    }
  }
  if (!offsets.empty()) {
    // Trailing text joins the last sub-segment.
    if (offsets.back() < static_cast<int>(text.size()))
      offsets.back() = static_cast<int>(text.size());
    // Tokens that end at the same byte yield equal offsets, and a cut at 0 would make an empty
    // first sub-segment. Once duplicates are gone, at most one 0 is left at the front.
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    if (offsets.front() == 0) offsets.erase(offsets.begin());
    VLOG(5) << "Offsets: " << absl::StrJoin(offsets, ",");
  }
  return offsets;
}

// Packs tokens from `start` while they fit, appends the end of the last one taken and returns the
// index of the next. With budget 5 and costs 2, 2, 3 it takes two tokens, as the third would make
// 7. The caller must make sure that the first token fits and the budget is positive; otherwise
// `start` would come back unchanged and the caller's loop would not end.
int PreprocSubSentenceSplitter::CombineTokensToSegment(const Segment& segment, int64_t budget,
                                                       int start, std::vector<int>* offsets) const {
  int64_t sum = 0;
  int end = 0;
  int i = start;
  // Stops as soon as the budget is met exactly, so a following token with an empty surface starts
  // the next sub-segment although it costs nothing.
  while (sum < budget && i < segment.tokens_size()) {
    sum += GetNumTokens(segment.tokens(i).surface());
    VLOG(5) << "Idx: " << i << "\ttotal: " << sum;
    if (sum > budget) break;
    end = PreprocUtilities::GetByteOffsets(segment.tokens(i)).second;
    ++i;
  }
  offsets->push_back(end);
  VLOG(5) << "After CombineTokensToSegment offsets: " << absl::StrJoin(*offsets, ",");
  return i;
}

// Cuts a token whose cost alone exceeds the budget, appending the end offset of each resulting
// part. Parts are not merged again, so small halves remain separate sub-segments.
absl::Status PreprocSubSentenceSplitter::SplitLongToken(const VarnelLight& light,
                                                        const ExtendedPreprocOptions& options,
                                                        absl::string_view raw, const Token& token,
                                                        int64_t budget,
                                                        std::vector<int>* offsets) const {
  // Taken from the raw text, because the token's surface may hold pieces joined by spaces and its
  // bytes would not match the offsets.
  const std::string whole = PreprocUtilities::GetRawText(raw, token);
  Count("long-token-size", whole.size());
  absl::StatusOr<std::string> todo = GetToDo(options);
  if (!todo.ok()) return todo.status();
  const int begin = PreprocUtilities::GetByteOffsets(token).first;
  // Worked breadth first: the token is halved level by level.
  std::deque<std::pair<int, std::string>> queue = {{0, whole}};
  while (!queue.empty()) {
    // The entry is moved into local variables before pop_front destroys it.
    const auto [start, text] = std::move(queue.front());
    queue.pop_front();
    // Each part is preprocessed afresh, since the cost of a half cannot be derived from that of
    // the whole.
    absl::StatusOr<Segment> segment = ApplyVarnel(light, options, text, *todo);
    if (!segment.ok()) return segment.status();
    const size_t middle = MiddleCharacter(text);
    // `middle` is 0 for a single character, which ends the halving even if that character still
    // costs more than the budget.
    if (GetNumTokens(PreprocUtilities::GetSurfaceText(*segment)) > budget && middle > 0) {
      queue.emplace_back(start, text.substr(0, middle));
      queue.emplace_back(start + static_cast<int>(middle), text.substr(middle));
    } else {
      // Fits, or is one character that cannot be cut further.
      offsets->push_back(begin + start + static_cast<int>(text.size()));
    }
  }
  // Parts finish out of order. For "abcdefgh" at byte 10, if only "abcd" has to be halved again,
  // "efgh" is done first and the offsets arrive as 18, 12, 14. The caller needs them ascending,
  // both for cutting and for removing duplicates.
  std::sort(offsets->begin(), offsets->end());
  VLOG(5) << "After SplitLongToken offsets: " << absl::StrJoin(*offsets, ",");
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(PreprocComponent, PreprocSubSentenceSplitter);

}  // namespace nlp
