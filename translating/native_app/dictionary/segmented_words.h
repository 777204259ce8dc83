// Dictionary words that the pair's word segmenter cut.
//
// The tokenizer's word segmenter cuts the runs of scripts written without
// spaces (Chinese, Japanese, Thai; Korean where a package's to-do asks for
// it) into words, and it cuts words of the source dictionary as well,
// common ones among them (中国 into 中 and 国, 飞机 into 飞 and 机去 in
// "飞机去"). A word cut so is looked up piece by piece and comes back
// untranslated. CutAtDictionaryWords cuts such runs again so that the
// dictionary's words are whole.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_SEGMENTED_WORDS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_SEGMENTED_WORDS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "translating/native_app/dictionary/mergeddictstate.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The longest dictionary word, in characters, that a run is cut at.
inline constexpr size_t kMaxDictionaryWordCharacters = 8;

// `words` (the preprocessed words of `text`, in order) with each run of two
// or more pieces that `text` writes one right after the other, made only of
// characters of scripts written without spaces (IsUnsegmentedLanguageChar),
// cut again. Of the cuts of the run into the segmenter's pieces, words of
// the source dictionary (up to kMaxDictionaryWordCharacters characters) and
// single characters, the one whose dictionary words of two or more
// characters cover the most characters; of those, the one with the fewest
// words; of those, the one that keeps the most of the segmenter's pieces.
// So the segmenter's cut stays unless it cuts into a dictionary word; a
// piece the segmenter did not cut, pieces the text writes apart (with a
// space, or anything else, between them) and pieces of other scripts stay
// as they are. But a piece written right after a number's digit is a run
// of its own: the segmenter leaves a counter or a date's unit joined to the
// word after it ("日北京" of "3月15日北京", "个学生" of "5个学生"), which
// then stands apart where the dictionary knows that word ("日|北京"); in
// such a run a counter or unit of one character that the dictionary knows
// counts as a dictionary word, and the rest of the segmenter's piece after
// it may stay one word, so a word the dictionary lacks stands apart from
// the unit whole ("日|上海", not "日上海"). Nothing when the words stay as
// they are. Each piece is
// looked for in `text` a bounded distance after the one before it: the
// work grows linearly with the text.
absl::optional<std::vector<std::string>> CutAtDictionaryWords(
    const MergedDictState& state, absl::string_view text,
    const std::vector<absl::string_view>& words);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_SEGMENTED_WORDS_H_
