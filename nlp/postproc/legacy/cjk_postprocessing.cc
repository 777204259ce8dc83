/*
 * Decides, for scripts without word spaces, which tokens count as ASCII-like and what spacing they
 * get. TokenIsASCIILike classifies a token and hands back its normalized text; SetSpaceToken works
 * from such results for the current and the previous token, sets the space flags and passes the
 * current result on as the previous one. Subclasses choose attach_ascii_runs_ and may fill
 * unicode_map_.
 */
#include "nlp/postproc/legacy/cjk_postprocessing.h"

#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "nlp/preproc/internal/unicode_normalizer.h"

namespace nlp {
namespace legacy_postproc {
namespace {

bool IsAscii(const std::string& s) {
  return EncodingUtils::IsASCII7BIT(s.data(), static_cast<int>(s.size()));
}

}  // namespace

CJKPostProcessor::CJKPostProcessor(const Language& language,
                                   bool attach_ascii_runs)
    : BasePostProcessor(language), attach_ascii_runs_(attach_ascii_runs) {}

CJKPostProcessor::~CJKPostProcessor() = default;

bool CJKPostProcessor::SpacePrecedesDefault() const { return false; }

bool CJKPostProcessor::SpaceFollowsASCIIDefault() const { return true; }

bool CJKPostProcessor::TokenIsASCIILike(::Token* token,
                                        std::string* ascii) const {
  *ascii = token->string_;
  if (IsAscii(*ascii)) return true;
  *ascii = UnicodeNormalizer::NormalizeString(token->string_);
  if (unicode_map_ != nullptr) {
    const auto it = unicode_map_->find(*ascii);
    // In Japanese both "、" and "，" normalize to ",", which the table maps to "、": the first equals
    // that value and is native, the second differs and counts as ASCII-like.
    if (it != unicode_map_->end()) return token->string_ != it->second;
  }
  if (IsAscii(*ascii)) return true;
  return *ascii != token->string_;
}

bool CJKPostProcessor::SetSpaceToken(bool odd_apostrophes, bool* space_precedes,
                                     bool* space_follows, int* apostrophe_count,
                                     int* quote_count, bool* current_ascii_like,
                                     bool* previous_ascii_like,
                                     std::string* current_ascii,
                                     std::string* previous_ascii,
                                     ::Token* previous, ::Token* current,
                                     ::Token* next) const {
  bool decided;
  if (*current_ascii_like) {
    *space_follows = true;
    // A glued predecessor is tested first, so no_space_after_ comes before the rule for two
    // ASCII-like tokens. With attach_ascii_runs_ false and a native predecessor, space_precedes
    // keeps the value passed in.
    if (previous != nullptr && previous->no_space_after_) {
      *space_precedes = false;
    } else if (*previous_ascii_like) {
      *space_precedes = true;
    } else if (attach_ascii_runs_) {
      *space_precedes = false;
    }
    // The base rules get the same pointers last, so they can override the choices above; their
    // return value is not used.
    BasePostProcessor::SetSpaceToken(
        odd_apostrophes, space_precedes, space_follows, apostrophe_count,
        quote_count, current_ascii_like, previous_ascii_like, current_ascii,
        previous_ascii, previous, current, next);
    decided = true;
  } else if (*previous_ascii_like && *space_precedes && !attach_ascii_runs_) {
    // A native token after an ASCII run keeps its space before.
    if (previous != nullptr && previous->no_space_after_) {
      LOG(ERROR) << "prevtoken should not be attached to next token ("
                 << previous->string_.size() << " bytes)";
    }
    decided = true;
  } else {
    // Both space flags stay as the caller set them.
    decided = false;
  }
  *previous_ascii_like = *current_ascii_like;
  return decided;
}

}  // namespace legacy_postproc
}  // namespace nlp
