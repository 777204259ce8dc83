/*
 * Defines small components with simple, predictable effects for tests of the preprocessing
 * pipeline: cutting, upper-casing, inserting a meta token, adding a mark and failing on demand.
 * Each Initialize goes through ReadOptions, which settles the mode, and most then fetch their own
 * options with Value. The work happens in the const Split, Tokenize and Annotate methods, and the
 * registrations at the end make the classes available by name.
 */
#include "nlp/preproc/internal/testing/test_components.h"

#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {
namespace testing {
namespace {

using ComponentUtilities::OptionList;

// Parses the options and sets the mode (`default_mode` when absent),
// refusing modes outside `allowed`.
absl::Status ReadOptions(PreprocComponent* component,
                         const std::string& options, const char* default_mode,
                         const std::vector<PreprocComponentProcessMode>& allowed,
                         OptionList* parsed) {
  absl::StatusOr<OptionList> list =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!list.ok()) return list.status();
  *parsed = *std::move(list);
  // The lookup hands back a reference, possibly to the default, so the default must outlive the
  // call. It is allocated once and not destroyed.
  static const std::string* const kNone = new std::string;
  std::string word =
      ComponentUtilities::FindOptionValue("mode", *parsed, *kNone);
  // A missing mode and an empty one both take the default.
  if (word.empty()) word = default_mode;
  absl::StatusOr<PreprocComponentProcessMode> mode =
      PreprocComponent::ParseMode(word);
  if (!mode.ok()) return mode.status();
  // The mode is set before it is checked because IsInModes looks at the component's own mode. A
  // refused mode therefore stays set, and callers must stop on the error status.
  component->SetMode(*mode);
  if (!component->IsInModes(allowed)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Mode '", word, "' is not supported"));
  }
  return absl::OkStatus();
}

std::string Value(const OptionList& options, const char* key,
                  const char* fallback) {
  // This marker tells an absent option from an empty one: "at=" yields an empty string, while no
  // "at" at all yields the fallback. An option whose value is the marker itself counts as absent.
  static const std::string* const kAbsent = new std::string("\x01");
  const std::string& value =
      ComponentUtilities::FindOptionValue(key, options, *kAbsent);
  return value == *kAbsent ? fallback : value;
}

// Cuts pieces after each occurrence of one separator byte, which stays at the end of the piece
// before it.
class PreprocTestSplit : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override {
    OptionList parsed;
    absl::Status status =
        ReadOptions(this, options, "split", {PREPROC_SPLIT}, &parsed);
    if (!status.ok()) return status;
    const std::string at = Value(parsed, "at", ",");
    // The size is in bytes, so a character such as "é", two bytes in UTF-8, is refused.
    if (at.size() != 1) {
      return absl::InvalidArgumentError(
          absl::StrCat("Option 'at' must be one character, got '", at, "'"));
    }
    at_ = at[0];
    return absl::OkStatus();
  }

  absl::Status Split(const ExtendedPreprocOptions&,
                     SplittableSegment* segment) const override {
    for (auto it = segment->begin(); it != segment->end();) {
      std::vector<int> offsets;
      for (size_t k = 0; k < it->size(); ++k) {
        // The offset k + 1 lies behind the separator: "a,b" has its comma at 1 and is cut at 2
        // into "a," and "b".
        if ((*it)[k] == at_) offsets.push_back(static_cast<int>(k + 1));
      }
      absl::StatusOr<SplittableSegment::Iterator> next =
          segment->Split(it, offsets);
      if (!next.ok()) return next.status();
      // After a cut the loop goes on from the iterator that Split returned; a piece without a
      // separator is simply stepped over.
      it = offsets.empty() ? std::next(it) : *next;
    }
    return absl::OkStatus();
  }

 private:
  char at_ = ',';
};

// Upper-cases ASCII letters, in the token text or in the surface depending on the mode. Bytes
// outside ASCII stay as they are.
class PreprocTestCase : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override {
    OptionList parsed;
    return ReadOptions(this, options, "tokenize",
                       {PREPROC_TOKENIZE, PREPROC_ANNOTATE}, &parsed);
  }

  absl::Status Split(const ExtendedPreprocOptions&,
                     SplittableSegment*) const override {
    // Split is not among the modes Initialize accepts, so this counter shows whether it was called
    // all the same. The cast is needed because IncrementCounter is not const.
    const_cast<PreprocTestCase*>(this)->IncrementCounter("split-calls");
    return absl::OkStatus();
  }

  absl::Status Tokenize(
      const ExtendedPreprocOptions&,
      const std::vector<TokenizableSegment*>& segments) const override {
    for (TokenizableSegment* segment : segments) {
      for (int i = 0; i < segment->tokens_size(); ++i) {
        if (!segment->IsRegularToken(i)) continue;
        segment->SetTokenText(i, absl::AsciiStrToUpper(segment->raw(i)));
      }
    }
    return absl::OkStatus();
  }

  absl::Status Annotate(
      const ExtendedPreprocOptions&,
      const std::vector<AnnotatableSegment*>& segments) const override {
    for (AnnotatableSegment* segment : segments) {
      for (int i = 0; i < segment->tokens_size(); ++i) {
        const Token& token = segment->tokens(i);
        if (PreprocUtilities::IsMetaToken(token) ||
            PreprocUtilities::IsContextToken(token)) {
          continue;
        }
        // The new surface comes from the raw text, so a surface set by an earlier component is
        // overwritten, not upper-cased.
        segment->ReplaceTokenSurface(i, absl::AsciiStrToUpper(token.raw()));
      }
    }
    return absl::OkStatus();
  }
};

class PreprocTestMeta : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override {
    OptionList parsed;
    absl::Status status =
        ReadOptions(this, options, "tokenize", {PREPROC_TOKENIZE}, &parsed);
    if (!status.ok()) return status;
    text_ = Value(parsed, "text", "");
    // A missing text and an empty one are refused alike.
    if (text_.empty()) {
      return absl::InvalidArgumentError("Missing option 'text'");
    }
    return absl::OkStatus();
  }

  absl::Status Tokenize(
      const ExtendedPreprocOptions&,
      const std::vector<TokenizableSegment*>& segments) const override {
    for (TokenizableSegment* segment : segments) {
      if (segment->tokens_size() == 0) continue;
      // Returning here means one insertion per call: with an empty segment, "a" and "b", only "a"
      // gets the meta token, in front of its first token.
      return segment->InsertMetaToken(0, text_);
    }
    return absl::OkStatus();
  }

 private:
  std::string text_;
};

// Adds a mark to the right of the last ordinary token of each segment.
class PreprocTestMark : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override {
    OptionList parsed;
    absl::Status status =
        ReadOptions(this, options, "annotate", {PREPROC_ANNOTATE}, &parsed);
    if (!status.ok()) return status;
    mark_ = Value(parsed, "mark", ".");
    return absl::OkStatus();
  }

  absl::Status Annotate(
      const ExtendedPreprocOptions&,
      const std::vector<AnnotatableSegment*>& segments) const override {
    for (AnnotatableSegment* segment : segments) {
      // The search runs backwards past meta and context tokens and stops at the first other token.
      // A segment without one gets no mark and is not counted, so "num-marked" is the number of
      // segments marked.
      for (int i = segment->tokens_size() - 1; i >= 0; --i) {
        const Token& token = segment->tokens(i);
        if (PreprocUtilities::IsMetaToken(token) ||
            PreprocUtilities::IsContextToken(token)) {
          continue;
        }
        segment->InsertTokenSurfaceToRight(i, mark_);
        const_cast<PreprocTestMark*>(this)->IncrementCounter("num-marked");
        break;
      }
    }
    return absl::OkStatus();
  }

 private:
  std::string mark_;
};

// Fails at a chosen stage: in Initialize when told to, otherwise in whichever processing method is
// called, whatever its input.
class PreprocTestFail : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override {
    OptionList parsed;
    absl::Status status = ReadOptions(
        this, options, "tokenize",
        {PREPROC_SPLIT, PREPROC_TOKENIZE, PREPROC_ANNOTATE}, &parsed);
    if (!status.ok()) return status;
    // Presence alone counts: any value of fail_init, even an empty one, differs from the fallback
    // and makes Initialize fail.
    if (Value(parsed, "fail_init", "\x01") != "\x01") {
      return absl::InvalidArgumentError("Option 'fail_init' is set");
    }
    message_ = Value(parsed, "message", "failed");
    return absl::OkStatus();
  }

  absl::Status Split(const ExtendedPreprocOptions&,
                     SplittableSegment*) const override {
    return absl::InternalError(message_);
  }
  absl::Status Tokenize(
      const ExtendedPreprocOptions&,
      const std::vector<TokenizableSegment*>&) const override {
    return absl::InternalError(message_);
  }
  absl::Status Annotate(
      const ExtendedPreprocOptions&,
      const std::vector<AnnotatableSegment*>&) const override {
    return absl::InternalError(message_);
  }

 private:
  std::string message_;
};

// The classes sit in an unnamed namespace and cannot be named from other files, so tests reach
// them through these registrations, by class name in a spec list.
REGISTER_NLP_COMPONENT(PreprocComponent, PreprocTestSplit);
REGISTER_NLP_COMPONENT(PreprocComponent, PreprocTestCase);
REGISTER_NLP_COMPONENT(PreprocComponent, PreprocTestMeta);
REGISTER_NLP_COMPONENT(PreprocComponent, PreprocTestMark);
REGISTER_NLP_COMPONENT(PreprocComponent, PreprocTestFail);

}  // namespace
}  // namespace testing
}  // namespace nlp
