// Sub-components of the universal tokenizer: small rule objects, each created
// from a spec string ("Type/short_name:options") and named in the
// tokenizer's to-dos by its short name. Registry group:
// "nlp::universal_preprocessor::UniversalPreprocComponent".
//
// The contract of Tokenize, on which the tokenizer's core relies:
//   - `new_tokens` arrives empty; leaving it empty means "not mine", and the
//     core offers the token to the next sub-component of the to-do;
//   - filling it replaces the token by these pieces, in order, and no later
//     sub-component of the to-do sees the token. The pieces' texts, each
//     trimmed of ASCII white space, must spell the token's text exactly: the
//     core computes their offsets from their lengths and ignores the begin
//     and end values given here;
//   - a fixed piece is never offered again; the others go through the fixed
//     token tests and the whole to-do again;
//   - a single piece must be fixed (it marks the token as kept); no piece
//     may be empty or white space only;
//   - the list may be read around `current` but not changed.
// Tokenize is const and runs on several threads at once.
//
// The tokenizer owns a private UniversalPreprocComponentFactory and creates
// the sub-components of kUniversalPreprocComponents and
// kUniversalPreprocBrellSlimSegmenter in it at construction.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/components/component_factory.h"
#include "nlp/components/component_spec.h"
#include "nlp/preproc/upp2/token/token.h"

namespace re2 {
class RE2;
}

namespace nlp {
namespace universal_preprocessor {

// The tokenizer's work list and a position in it.
using TokenList = std::list<Token>;
using TokenPosition = TokenList::const_iterator;

// The twenty-one sub-components of the tokenizer, as one spec list.
extern const char kUniversalPreprocComponents[];
// The segmenter's spec, the twenty-second.
extern const char kUniversalPreprocBrellSlimSegmenter[];

class UniversalPreprocComponent : public RegistrableNLPComponent {
 public:
  static constexpr const char* kGroupName =
      "nlp::universal_preprocessor::UniversalPreprocComponent";

  UniversalPreprocComponent() = default;
  ~UniversalPreprocComponent() override = default;
  UniversalPreprocComponent(const UniversalPreprocComponent&) = delete;
  UniversalPreprocComponent& operator=(const UniversalPreprocComponent&) =
      delete;

  // Called once by the factory with the component spec's options (empty without
  // options); OK by default.
  virtual absl::Status Initialize(absl::string_view options);

  // See the contract above. The base version stops the process.
  virtual void Tokenize(i18n::languages::Language language,
                        const TokenList& tokens, TokenPosition current,
                        std::vector<Token>* new_tokens) const;

  // The component spec's type and short name; without one the process stops.
  std::string GetName() const;
  std::string GetShortName() const;

  // Given by the factory before Initialize, never changed afterwards.
  void SetSpec(std::unique_ptr<ComponentWorkerSpec> spec) {
    spec_ = std::move(spec);
  }

 private:
  std::unique_ptr<ComponentWorkerSpec> spec_;
};

class UniversalPreprocComponentFactory
    : public ComponentFactory<UniversalPreprocComponent> {
 public:
  static UniversalPreprocComponentFactory* GetSingletonFactory() {
    static UniversalPreprocComponentFactory* const kFactory =
        new UniversalPreprocComponentFactory;
    return kFactory;
  }
  static std::shared_ptr<UniversalPreprocComponentFactory> GetSharedFactory() {
    return GetSharedFactoryInstance<UniversalPreprocComponentFactory>();
  }
};

// Helpers shared by the sub-components and the tokenizer.

// A compiled-in pattern; one that does not compile is a programming error.
std::unique_ptr<re2::RE2> CompilePattern(const std::string& pattern);

// A compiled-in pattern compiled on its first use (thread-safe): most texts
// need few of a tokenizer's patterns, and compiling all of them up front
// (large script classes among them) was part of every process's first
// translation.
class LazyPattern {
 public:
  explicit LazyPattern(std::string pattern);
  LazyPattern(const LazyPattern&) = delete;
  LazyPattern& operator=(const LazyPattern&) = delete;
  ~LazyPattern();

  const re2::RE2& operator*() const;
  // So that a lazy pattern goes wherever a compiled one does.
  operator const re2::RE2&() const { return **this; }  // NOLINT(google-explicit-constructor)

 private:
  const std::string pattern_;
  mutable absl::once_flag once_;
  mutable std::unique_ptr<re2::RE2> compiled_;
};

// Whether `text` holds an ASCII digit.
bool HasAsciiDigit(absl::string_view text);
// Replaces `new_tokens` by the pieces of `text` between spaces; a single
// piece that is not fixed is dropped (the token is then not cut).
void SetPiecesFromText(absl::string_view text, std::vector<Token>* new_tokens);
// A light token as written in diagnostics: text, begin, end and fixed flag,
// separated by tabs.
std::string DebugString(const Token& token);
std::string DebugString(const std::vector<Token>& tokens);

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_COMPONENT_H_
