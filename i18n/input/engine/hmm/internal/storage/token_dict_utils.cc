#include "i18n/input/engine/hmm/internal/storage/token_dict_utils.h"

#include <glog/logging.h>

#include <string>
#include <vector>

#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/logging/user_text.h"

namespace i18n_input::engine::hmm::token_dict_utils {
namespace {

// The warning of a lookup that found nothing. The text is the user's: it
// shows only at the user-text verbosity, else its size does.
void WarnLookupFailed(absl::string_view text, int32_t language, bool is_source) {
  LOG(WARNING) << "Failed to look up token: "
               << (VLOG_USER_TEXT_IS_ON ? std::string(text)
                                        : "(" + std::to_string(text.size()) + " bytes)")
               << ", language: " << language << ", is_source: " << std::boolalpha << is_source;
}

std::string QueryText(absl::string_view text, bool reverse_text) {
  return reverse_text ? string_utils::ReverseUTF8String(text) : std::string(text);
}

}  // namespace

bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, bool reverse_text,
                   int32_t language, bool is_source, TokenValue* value) {
  if (iterator == nullptr) return false;
  const std::string query = QueryText(text, reverse_text);
  if (is_source) {
    iterator->PushSource(token_category::kWildcardCategory, language, query);
  } else {
    iterator->PushTarget(token_category::kWildcardCategory, language, query);
  }
  iterator->PushSeparator();
  if (iterator->Done()) {
    WarnLookupFailed(text, language, is_source);
    iterator->Reset();
    return false;
  }
  if (value != nullptr) iterator->GetTokenValue(value);
  CHECK(iterator->Pop()) << "token_iter->Pop()";
  return true;
}

bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, bool reverse_text,
                   int32_t language, bool is_source, TokenValue* value) {
  if (iterator == nullptr) return false;
  const std::string query = QueryText(text, reverse_text);
  std::vector<absl::string_view> chars;
  string_utils::SplitToUTF8Chars(query, &chars);
  const int32_t n = static_cast<int32_t>(chars.size());
  for (int32_t i = 0; i < n; ++i) {
    TokenDictBFSIteratorInput input;
    input.start = i;
    input.end = i + 1;
    input.weight = 0.0f;
    input.key = chars[static_cast<size_t>(i)];
    input.unit_count = 1;
    input.edge_index = 0;
    input.can_start = i == 0;
    input.can_extend = true;
    input.extendable = true;
    input.property_bits = 0;
    input.input_type = is_source ? 0 : kTargetInputType;
    input.category = token_category::kWildcardCategory;
    input.language = language;
    iterator->Add(input);
  }
  iterator->PrepareEntries(n);
  const bool found = !iterator->Done();
  if (!found) {
    WarnLookupFailed(text, language, is_source);
  } else if (value != nullptr) {
    iterator->GetTokenValue(value);
  }
  iterator->ResetFrom(0);
  return found;
}

bool GetTokenValue(TokenDictionaryIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value) {
  return GetTokenValue(iterator, text, kUsesReverseTokenDict, language, is_source, value);
}

bool GetTokenValue(TokenDictionaryBFSIterator* iterator, absl::string_view text, int32_t language,
                   bool is_source, TokenValue* value) {
  return GetTokenValue(iterator, text, kUsesReverseTokenDict, language, is_source, value);
}

uint64_t GetTokenIdOrDie(TokenDictionaryIterator* iterator, absl::string_view text) {
  TokenValue value;
  value.language_id = kWildcardLanguage;
  const bool res = GetTokenValue(iterator, text, kUsesReverseTokenDict, kWildcardLanguage,
                                 /*is_source=*/true, &value);
  CHECK(res) << "res";
  return value.token_id;
}

}  // namespace i18n_input::engine::hmm::token_dict_utils
