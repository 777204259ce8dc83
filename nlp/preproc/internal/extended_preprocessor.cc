/*
 * Creates preprocessing components from a spec list and runs a ':'-separated to-do of them. Both
 * processing calls end in RunTodo, which finds each component with FindOperator, checks its place
 * with AdvancePhase and calls Split, Tokenize or Annotate. Split results wait in a pending list
 * until SplitSegments turns them into segments, either before the first component of a later phase
 * or at the end. ValidateTodo makes the same look-up and order checks without processing anything.
 * The methods share factory_, which Init must have set before they are called.
 */
#include "nlp/preproc/internal/extended_preprocessor.h"

#include <glog/logging.h>

#include <set>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "re2/re2.h"

namespace nlp {
namespace {

std::vector<absl::string_view> TodoNames(absl::string_view todo) {
  return absl::StrSplit(todo, ':', absl::SkipEmpty());
}

// Moves the phase on for the component at position `i` of the to-do, or
// fails when it runs before the phase reached.
absl::Status AdvancePhase(const PreprocComponent& component, size_t i,
                          absl::string_view todo,
                          PreprocComponentProcessMode* phase) {
  const PreprocComponentProcessMode mode = component.GetMode();
  // The phase stays as it was, so a split component placed after a tokenizer and an arbitrary
  // component still fails.
  if (mode == PREPROC_ARBITRARY) return absl::OkStatus();
  // The comparison relies on the enum values rising from split through tokenize to annotate. At
  // position 0 nothing has run yet, so there is no earlier phase to fall behind.
  if (i > 0 && mode < *phase) {
    const std::string message =
        absl::StrCat("Wrong order of components in: ", todo,
                     " for component ", component.GetName());
    LOG(ERROR) << message;
    return absl::FailedPreconditionError(message);
  }
  *phase = mode;
  return absl::OkStatus();
}

// Turns the pending pieces into segments (piece k replaces segment k).
void SplitSegments(const ExtendedPreprocOptions& options,
                   std::list<SplittableSegment>* pending,
                   std::vector<Segment>* segments) {
  // With nothing pending, the segments keep their tokens and annotations, so this can be called
  // before every tokenize or annotate component.
  if (pending->empty()) return;
  size_t total = 0;
  for (const SplittableSegment& entry : *pending) total += entry.NumSegments();
  // One slot for each piece: entries of 2 and 3 pieces give five segments, with the second entry
  // starting at index 2. NumSegments() must agree with the iteration below, which writes every
  // slot in turn.
  segments->resize(total);
  size_t k = 0;
  for (const SplittableSegment& entry : *pending) {
    for (absl::string_view piece : entry) {
      (*segments)[k++] = PreprocUtilities::ConvertTextToSegment(
          piece, options.tokenized_input, options.sanitize,
          options.token_separators);
    }
  }
  // Emptying the list makes later calls return at once instead of overwriting the work of
  // tokenizers and annotators.
  pending->clear();
}

}  // namespace

// The `{}` leaves prepopulated_factory unset, so this constructor builds from `preproc_spec` and
// does not adopt an existing factory.
ExtendedPreprocessor::ExtendedPreprocessor(const std::string& preproc_spec,
                                           const std::string& extra_string1,
                                           const std::string& extra_string2,
                                           const std::string& extra_string3,
                                           bool use_shared_factory,
                                           bool extra_flag)
    : ExtendedPreprocessor(
          ExtendedPreprocSpec{preproc_spec, extra_string1, extra_string2,
                              extra_string3, {}, extra_flag},
          use_shared_factory) {}

ExtendedPreprocessor::ExtendedPreprocessor(const ExtendedPreprocSpec& spec,
                                           bool use_shared_factory) {
  const absl::Status status = Init(spec, use_shared_factory);
  if (!status.ok()) LOG(FATAL) << status.message();
}

absl::StatusOr<std::unique_ptr<ExtendedPreprocessor>>
ExtendedPreprocessor::Create(const ExtendedPreprocSpec& spec,
                             bool use_shared_factory) {
  // std::make_unique cannot reach the private default constructor. The object has no factory until
  // Init runs, and a failed Init destroys it here.
  std::unique_ptr<ExtendedPreprocessor> preprocessor(new ExtendedPreprocessor);
  absl::Status status = preprocessor->Init(spec, use_shared_factory);
  if (!status.ok()) return status;
  return preprocessor;
}

absl::Status ExtendedPreprocessor::Init(const ExtendedPreprocSpec& spec,
                                        bool use_shared_factory) {
  // lock() gives null both for a reference that was never set and for one whose factory is gone;
  // either way the components are built from `preproc_spec`.
  if (std::shared_ptr<PreprocComponentFactory> prepopulated =
          spec.prepopulated_factory.lock()) {
    if (!spec.preproc_spec.empty()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Expected empty preproc_spec when using a prepopulated factory, "
          "but got: '",
          spec.preproc_spec, "'"));
    }
    factory_ = std::move(prepopulated);
    return absl::OkStatus();
  }
  // With the shared factory, a to-do can also name components that other users of that factory
  // have created.
  factory_ = use_shared_factory ? PreprocComponentFactory::GetSharedFactory()
                                : std::make_shared<PreprocComponentFactory>();
  std::vector<std::string> list;
  absl::Status status = ComponentUtilities::SplitArgumentsWithStatus(
      spec.preproc_spec, ',', &list);
  if (!status.ok()) return status;
  // Created in ascending byte order of the distinct spec strings.
  const std::set<std::string> specs(list.begin(), list.end());
  for (const std::string& component_spec : specs) {
    absl::StatusOr<PreprocComponent*> component =
        factory_->CreateComponentWithStatus<ComponentWorkerSpec>(
            component_spec);
    if (!component.ok()) return component.status();
    // To-do names go through this same look-up, so a component missing here could not be reached
    // by its full spec.
    if (factory_->GetComponent(component_spec) == nullptr) {
      return absl::InternalError(absl::StrCat(
          "Failed to create preproc component based on spec: ",
          component_spec));
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<PreprocComponent*> ExtendedPreprocessor::FindOperator(
    absl::string_view name) const {
  PreprocComponent* component = factory_->GetComponent(name);
  if (component == nullptr) {
    return absl::AbortedError(absl::StrCat(
        "Could not find preproc operator '", name,
        "'. List of available operators: ",
        absl::StrJoin(factory_->GetShortNames(), ", ")));
  }
  return component;
}

absl::Status ExtendedPreprocessor::PreprocessUsingText(
    const ExtendedPreprocOptions& options, absl::string_view todo,
    absl::string_view text, std::vector<Segment>* segments) const {
  // An empty separator list means no cutting. Otherwise the view points into `options`, which
  // outlives its use here.
  const absl::string_view segment_separators =
      options.split_segments ? absl::string_view(options.segment_separators)
                             : absl::string_view();
  *segments = PreprocUtilities::ConvertTextToSegments(
      text, options.tokenized_input, options.sanitize,
      options.token_separators, segment_separators);
  // The segments have been replaced by now, so the caller's old ones are gone even if the to-do
  // turns out to be wrong.
  return RunTodo(options, todo, segments);
}

absl::Status ExtendedPreprocessor::PreprocessUsingSegments(
    const ExtendedPreprocOptions& options, absl::string_view todo,
    std::vector<Segment>* segments) const {
  return RunTodo(options, todo, segments);
}

absl::Status ExtendedPreprocessor::RunTodo(
    const ExtendedPreprocOptions& options, absl::string_view todo,
    std::vector<Segment>* segments) const {
  VLOG(1) << "Use in-memory service";
  // Components see the to-do and the factory through this copy, and the caller's options stay
  // untouched.
  ExtendedPreprocOptions working = options;
  const absl::optional<std::string> given =
      options.GetOption(ExtendedPreprocOptions::kPreprocTodo);
  // An empty value counts as not given here, although GetOption reports it as a value. A non-empty
  // one is kept, so a caller that runs part of a longer to-do can still show components the whole.
  if (!given.has_value() || given->empty()) {
    working.options[ExtendedPreprocOptions::kPreprocTodo] = std::string(todo);
  }
  working.factory = factory_;

  std::list<SplittableSegment> pending;
  PreprocComponentProcessMode phase = PREPROC_SPLIT;
  const std::vector<absl::string_view> names = TodoNames(todo);
  for (size_t i = 0; i < names.size(); ++i) {
    // Names are looked up as the loop reaches them, so an unknown third name is reported only
    // after the first two components have run and may have changed the segments. ValidateTodo
    // finds such an error beforehand.
    absl::StatusOr<PreprocComponent*> found = FindOperator(names[i]);
    if (!found.ok()) return found.status();
    const PreprocComponent& component = **found;
    absl::Status status = AdvancePhase(component, i, todo, &phase);
    if (!status.ok()) return status;
    // For example, an arbitrary component that follows a tokenizer has its Tokenize method called.
    const PreprocComponentProcessMode mode =
        component.GetMode() == PREPROC_ARBITRARY ? phase : component.GetMode();
    switch (mode) {
      case PREPROC_SPLIT: {
        // The first split component fills the list, and later ones cut the same entries further.
        // Only raw text is taken over, so tokens and annotations of ready-made segments are
        // dropped and the tokens made anew in SplitSegments.
        if (pending.empty()) {
          for (const Segment& segment : *segments) {
            pending.emplace_back(PreprocUtilities::GetRawText(segment));
          }
        }
        for (SplittableSegment& entry : pending) {
          status = component.Split(working, &entry);
          if (!status.ok()) return status;
        }
        break;
      }
      case PREPROC_TOKENIZE: {
        // Must come before the views are made: it can resize the vector and assigns its segments,
        // which would leave pointers to the old elements dangling.
        SplitSegments(working, &pending, segments);
        std::vector<TokenizableSegment> views;
        // Needed for correctness, not only speed: `pointers` holds addresses of elements of
        // `views`, which a reallocation in emplace_back would make invalid.
        views.reserve(segments->size());
        std::vector<TokenizableSegment*> pointers;
        for (Segment& segment : *segments) {
          views.emplace_back(&segment);
          pointers.push_back(&views.back());
        }
        status = component.Tokenize(working, pointers);
        if (!status.ok()) return status;
        break;
      }
      case PREPROC_ANNOTATE: {
        // Turns pieces into segments here when annotation directly follows splitting; after a
        // tokenizer the list is already empty.
        SplitSegments(working, &pending, segments);
        std::vector<AnnotatableSegment> views;
        // As in the tokenize case, the reserve keeps the addresses stored in `pointers` valid.
        views.reserve(segments->size());
        std::vector<AnnotatableSegment*> pointers;
        for (Segment& segment : *segments) {
          views.emplace_back(&segment);
          pointers.push_back(&views.back());
        }
        status = component.Annotate(working, pointers);
        if (!status.ok()) return status;
        break;
      }
      default:
        return absl::InvalidArgumentError(absl::StrCat(
            "Unknown processing mode: ", PreprocComponent::ModeName(mode)));
    }
  }
  // Needed when no tokenize or annotate component followed the last split, as the pieces would
  // otherwise never reach `segments`.
  SplitSegments(working, &pending, segments);
  // Reached only when every component has succeeded; an early return skips this step. An empty
  // to-do comes straight here, so its surfaces are rebuilt too.
  for (Segment& segment : *segments) {
    for (Token& token : *segment.mutable_tokens()) {
      token.set_surface(PreprocUtilities::GetRearrangedSurface(token));
    }
  }
  return absl::OkStatus();
}

absl::Status ExtendedPreprocessor::ValidateTodo(absl::string_view todo) const {
  // Starts in the same phase as RunTodo, so that both accept the same orders. The first error
  // found is the one returned.
  PreprocComponentProcessMode phase = PREPROC_SPLIT;
  const std::vector<absl::string_view> names = TodoNames(todo);
  for (size_t i = 0; i < names.size(); ++i) {
    absl::StatusOr<PreprocComponent*> found = FindOperator(names[i]);
    if (!found.ok()) return found.status();
    absl::Status status = AdvancePhase(**found, i, todo, &phase);
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

std::string ExtendedPreprocessor::GetReducedTodoString(
    absl::string_view todo, PreprocComponentProcessMode mode) const {
  std::vector<absl::string_view> kept;
  for (absl::string_view name : TodoNames(todo)) {
    const PreprocComponent* component = factory_->GetComponent(name);
    if (component == nullptr) {
      LOG(ERROR) << "Ignoring undefined extended preprocessor operation '"
                 << name << "'";
      continue;
    }
    // Compares the component's own mode, not the phase it would run in: an arbitrary component
    // goes only when `mode` is PREPROC_ARBITRARY.
    if (component->GetMode() != mode) kept.push_back(name);
  }
  // Kept names retain their order and repeats, but empty names are gone: "a::b" comes back as
  // "a:b" if both stay.
  return absl::StrJoin(kept, ":");
}

std::string ExtendedPreprocessor::GetReducedTodoString(
    absl::string_view todo, absl::string_view operations) const {
  std::set<std::string> exact;
  std::vector<std::unique_ptr<RE2>> patterns;
  for (absl::string_view entry : TodoNames(operations)) {
    if (absl::StrContains(entry, ".*")) {
      VLOG(1) << "Found operation: '" << entry << "'";
      auto pattern = std::make_unique<RE2>(
          re2::StringPiece(entry.data(), entry.size()), RE2::Quiet);
      if (pattern->ok()) {
        patterns.push_back(std::move(pattern));
        continue;
      }
      LOG(ERROR) << "Invalid operation pattern '" << entry
                 << "': " << pattern->error();
    }
    exact.insert(std::string(entry));
  }
  std::vector<absl::string_view> kept;
  for (absl::string_view name : TodoNames(todo)) {
    if (exact.count(std::string(name)) != 0) continue;
    bool matched = false;
    for (const auto& pattern : patterns) {
      // The whole name must match: "tok.*" removes "tok" and "tokenize" but keeps "retok".
      if (RE2::FullMatch(re2::StringPiece(name.data(), name.size()),
                         *pattern)) {
        matched = true;
        break;
      }
    }
    if (!matched) kept.push_back(name);
  }
  return absl::StrJoin(kept, ":");
}

void ExtendedPreprocessor::ExtractAndClearCounters(
    std::map<std::string, uint64_t>* counters) const {
  // The counters are taken from the factory, so preprocessors that share one also share them, and
  // a call on either clears them for both.
  factory_->ExtractAndClearCounters(counters);
}

void ExtendedPreprocessor::ExtractAndResetTimeStatistics(
    std::map<std::string, uint64_t>*) const {}

}  // namespace nlp
