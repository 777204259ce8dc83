/*
 * Carries sentence features over to parser states and registers the locators and the "token"
 * function. ParserTokenFeatureFunction hands its nested functions the state's sentence and the
 * focus that the locators have chosen.
 */
#include "nlp/brell/components/dependencies/mobile/parser_features.h"

namespace nlp_brell {
namespace mobile {

template <>
const char* const RegisterableClass<ParserFeatureFunction>::kRegistryName =
    "parser feature function";
template <>
const char* const RegisterableClass<ParserIndexFeatureFunction>::kRegistryName =
    "parser+index feature function";

void ParserTokenFeatureFunction::Preprocess(WorkspaceSet* workspaces,
                                            ParserState* state) const {
  for (const auto& function : nested_) {
    function->Preprocess(workspaces, state->sentence());
  }
}

void ParserTokenFeatureFunction::Evaluate(const WorkspaceSet& workspaces,
                                          const ParserState& state, int focus,
                                          FeatureVector* result) const {
  // All nested functions write to the same `result`, in the order they are nested.
  for (const auto& function : nested_) {
    function->Evaluate(workspaces, *state.sentence(), focus, result);
  }
}

FeatureValue ParserTokenFeatureFunction::Compute(
    const WorkspaceSet& workspaces, const ParserState& state,
    int focus) const {
  // A single value can come from only one function, so the first is used and others are ignored.
  // The test also protects the access to nested_[0].
  if (nested_.empty()) return kNone;
  return nested_[0]->Compute(workspaces, *state.sentence(), focus);
}

BRELL_STATIC_REGISTRATION(InputParserLocator);
BRELL_STATIC_REGISTRATION(StackParserLocator);
BRELL_STATIC_REGISTRATION(OffsetFeatureLocator);
BRELL_STATIC_REGISTRATION(ParserTokenFeatureFunction);

}  // namespace mobile
}  // namespace nlp_brell
