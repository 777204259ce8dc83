// Feature functions over parser states: the locators "input", "stack" and
// "offset", and "token", which applies sentence features to the parser
// state's sentence at the focus.
//
// Example: stack.offset(-1).token.capitalization looks at the token left of
// the top of the stack.

#ifndef NLP_BRELL_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_FEATURES_H_
#define NLP_BRELL_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_FEATURES_H_

#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"
#include "nlp/brell/components/dependencies/mobile/parser_state.h"

namespace nlp_brell {
namespace mobile {

// "parser feature function": features of a parser state without a focus.
using ParserFeatureFunction = FeatureFunction<ParserState>;
// "parser+index feature function": features of a parser state at a focus.
using ParserIndexFeatureFunction = FeatureFunction<ParserState, int>;
using ParserFeatureExtractor = FeatureExtractor<ParserState>;

template <>
const char* const RegisterableClass<ParserFeatureFunction>::kRegistryName;
template <>
const char* const RegisterableClass<ParserIndexFeatureFunction>::kRegistryName;

// "input": the input token `argument` positions after the next one.
class InputParserLocator
    : public FeatureAddFocusLocator<InputParserLocator, ParserState, int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("input", InputParserLocator);

  int GetFocus(const WorkspaceSet& workspaces, const ParserState& state) const {
    (void)workspaces;
    return state.Input(argument());
  }
};

// "stack": the stack element `argument` places below the top.
class StackParserLocator
    : public FeatureAddFocusLocator<StackParserLocator, ParserState, int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("stack", StackParserLocator);

  int GetFocus(const WorkspaceSet& workspaces, const ParserState& state) const {
    (void)workspaces;
    return state.Stack(argument());
  }
};

// "offset": the focus moved by `argument`, -2 when it leaves -1..n-1.
class OffsetFeatureLocator
    : public FeatureLocator<OffsetFeatureLocator, ParserState, int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("offset", OffsetFeatureLocator);

  int UpdateFocus(const WorkspaceSet& workspaces, const ParserState& state,
                  int focus) const {
    (void)workspaces;
    const int n = state.NumTokens();
    if (focus < -1 || focus >= n) return -2;
    const int moved = focus + argument();
    return moved >= -1 && moved < n ? moved : -2;
  }
};

// "token": its nested features are sentence features, applied to the parser
// state's sentence at the unchanged focus.
class ParserTokenFeatureFunction
    : public NestedFeatureFunction<FeatureFunction<Sentence, int>, ParserState,
                                   int> {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("token", ParserTokenFeatureFunction);

  void Preprocess(WorkspaceSet* workspaces, ParserState* state) const override;
  void Evaluate(const WorkspaceSet& workspaces, const ParserState& state,
                int focus, FeatureVector* result) const override;
  FeatureValue Compute(const WorkspaceSet& workspaces, const ParserState& state,
                       int focus) const override;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_FEATURES_H_
