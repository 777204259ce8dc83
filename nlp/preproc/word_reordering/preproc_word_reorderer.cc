/*
 * Turns the ordering that a word-reordering component gives for a segment into one target position
 * per token. Initialize parses the options, creates the component through the shared or an owned
 * factory and keeps the raw pointer it gets back. Annotate asks that component for an ordering of
 * each non-blank segment, checks it and writes its inverse as labels, so Initialize has to succeed
 * first. Both component names are registered during static initialization.
 */
#include "nlp/preproc/word_reordering/preproc_word_reorderer.h"

#include <glog/logging.h>

#include <mutex>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/word_reordering/mobile_sort_reordering.h"

namespace nlp {
namespace {

// Empty text counts as blank too, so a segment without tokens is skipped by the same test.
bool OnlyAsciiWhitespace(absl::string_view text) {
  for (char c : text) {
    if (!absl::ascii_isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

absl::Status PreprocWordReorderer::Initialize(const std::string& options) {
  SetMode(PREPROC_ANNOTATE);
  // The pointer may lead into private_factory_, so it is cleared before that factory goes. An
  // error further down then leaves the component unusable rather than with a dangling pointer.
  reorderer_ = nullptr;
  private_factory_.reset();

  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  std::string spec;
  bool use_singleton_factory = true;
  for (const auto& [key, value] : *parsed) {
    if (key == "spec") {
      spec = value;
    } else if (key == "nbest") {
      continue;
    } else if (key == "use_singleton_factory") {
      if (!absl::SimpleAtob(value, &use_singleton_factory)) {
        return absl::InvalidArgumentError(absl::StrCat(
            "Option use_singleton_factory is no boolean: '", value, "'"));
      }
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("Unknown option \"", key, "\""));
    }
  }

  WordReorderingFactory* factory;
  if (use_singleton_factory) {
    VLOG(1) << "Using singleton WordReorderingFactory";
    factory = WordReorderingFactory::GetSingletonFactory();
  } else {
    VLOG(1) << "Using owned WordReorderingFactory";
    private_factory_ = std::make_unique<WordReorderingFactory>();
    factory = private_factory_.get();
  }
  absl::StatusOr<WordReordering*> reorderer =
      factory->CreateComponentWithStatus(spec);
  if (!reorderer.ok()) {
    private_factory_.reset();
    return reorderer.status();
  }
  reorderer_ = *reorderer;
  return absl::OkStatus();
}

absl::Status PreprocWordReorderer::Annotate(
    const ExtendedPreprocOptions& options,
    const std::vector<AnnotatableSegment*>& segments) const {
  (void)options;
  if (reorderer_ == nullptr) {
    return absl::FailedPreconditionError(
        "PreprocWordReorderer used without a successful Initialize");
  }
  for (AnnotatableSegment* segment : segments) {
    if (OnlyAsciiWhitespace(PreprocUtilities::GetTokenizedText(*segment))) {
      continue;
    }
    std::vector<std::vector<int>> orders;
    std::vector<double> scores;
    reorderer_->Reorder(1, segment, &orders, &scores);
    // orders[0] is read next; a component that fills in nothing ends the process here.
    CHECK(!orders.empty()) << "!orders.empty()";
    const std::vector<int>& order = orders[0];
    const int n = segment->tokens_size();
    // The ordering must place every token once.
    std::vector<int> position(n, -1);
    bool permutation = static_cast<int>(order.size()) == n;
    for (int i = 0; permutation && i < n; ++i) {
      const int token = order[i];
      permutation = token >= 0 && token < n && position[token] < 0;
      if (permutation) position[token] = i;
    }
    // Nothing has been written to this segment yet, but segments handled earlier in the call keep
    // their labels.
    if (!permutation) {
      return absl::InternalError(absl::StrCat(
          "Word reordering gave an ordering of ", order.size(),
          " entries that is no permutation of ", n, " tokens"));
    }
    for (int j = 0; j < n; ++j) {
      TokenAnnotation* annotation =
          segment->AddTokenAnnotation(j, TokenAnnotation::REORDERING);
      annotation->add_labels()->set_position(position[j]);
    }
  }
  return absl::OkStatus();
}

void RegisterWordReorderingComponents() {
  static std::once_flag once;
  std::call_once(once, [] {
    NLPComponentRegistrarImpl::RegisterComponent(
        PreprocComponent::kGroupName, "PreprocWordReorderer",
        []() -> RegistrableNLPComponent* { return new PreprocWordReorderer; });
    NLPComponentRegistrarImpl::RegisterComponent(
        WordReordering::kGroupName, "MobileSortReordering",
        []() -> RegistrableNLPComponent* { return new MobileSortReordering; });
  });
}

namespace {
// The comma expression makes the initializer run the registration before yielding true.
const bool kWordReorderingRegistered =
    (RegisterWordReorderingComponents(), true);
}  // namespace

}  // namespace nlp
