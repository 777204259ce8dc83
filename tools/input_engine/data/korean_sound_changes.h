// The sound changes across syllables that the Revised Romanization of
// Korean writes, as the Korean data set is built from them: a romanizer of
// Hangul words by those rules, and the hand lists of the words and stems
// whose changes the pronunciation generator's pieces cannot tell apart
// (the pieces write every final that sounds as t the same way, so 좋다 and
// 받다 differ only by their letters).
//
// The rules (each final and initial by its jamo):
//   - a final before a syllable with the silent initial carries over as its
//     initial; ㅇ stays (영어 yeongeo); ㅎ falls silent (좋아 joa); of a
//     compound final the second letter carries over (닭이 dalgi), ㅎ of ㄶ
//     and ㅀ falls silent and the first carries over (많아 mana);
//   - palatalization: ㄷ and ㅌ carried over to 이 are ㅈ and ㅊ (굳이 guji,
//     같이 gachi), and ㄷ before 히 or 혀 is ㅊ (닫히다 dachida);
//   - aspiration with ㅎ: ㅎ (also of ㄶ, ㅀ) before ㄱ, ㄷ, ㅈ makes ㅋ,
//     ㅌ, ㅊ (좋고 joko, 많다 manta); ㄱ, ㄷ, ㅂ, ㅈ (ㅅ, ㅊ, ㅌ, ㅍ sound
//     as them) before ㅎ make ㅋ, ㅌ, ㅍ, ㅊ (잡혀 japyeo, 맞히다
//     machida), but in a noun the ㅎ is kept after ㄱ, ㄷ, ㅂ (묵호 Mukho,
//     집현전 Jiphyeonjeon); ㅎ before ㄴ sounds as ㄴ (놓는 nonneun), ㅀ
//     before ㄴ as ㄹ (끓는 kkeulleun), ㅎ before ㅅ falls silent;
//   - nasalization: k, t, p before ㄴ, ㅁ are ng, n, m (국민 gungmin);
//     ㄹ after any final but ㄴ and ㄹ is ㄴ (종로 Jongno, 협력 hyeomnyeok);
//   - liquidization: ㄴ and ㄹ next to each other are ll (신라 Silla,
//     설날 seollal);
//   - ㄴ insertion where a listed word marks it, before the elements that
//     take it after any final (InsertingElements), and between the words
//     of the compounds InsertingCompounds makes: 이, 야, 여, 요, 유 after a
//     final take ㄴ (알약 allyak, 담요 damnyo, 한여름 hannyeoreum, 밭일
//     bannil);
//   - a final before 없 is read as at the end of a word, and that sound
//     carries over (맛없다 madeopda, 값없이 gabeopsi);
//   - a final before a consonant or at the end sounds as one of k, n, t, l,
//     m, p, ng; of a compound final the one that is pronounced (값 gap,
//     닭 dak, 읽고 ilgo but 닭고기 dakgogi, 밟다 bapda, 넓죽하다 neopjukada); before ㅎ the
//     first letter of ㄳ, ㅄ meets it (몫하다 mokada), the second of the
//     others (밝히다 balkida); tensification is not written.
#ifndef TOOLS_INPUT_ENGINE_DATA_KOREAN_SOUND_CHANGES_H_
#define TOOLS_INPUT_ENGINE_DATA_KOREAN_SOUND_CHANGES_H_

#include <string>
#include <vector>

namespace i18n_input::engine::hmm::data_sets::korean {

// How the ㅎ after ㄱ, ㄷ, ㅂ is written: aspirated (a verb, an adjective, an
// adverb) or kept (a noun).
enum class Kind { kPredicate, kNoun };

// One syllable as written: its initial (empty for the silent one or a
// carried-over ㅎ), its vowel and its final (empty when it carried over).
struct Written {
  std::string initial;
  std::string vowel;
  std::string final;
};

// The Revised Romanization of a word of Hangul syllables (U+AC00 to
// U+D7A3; anything else gives an empty result), syllable by syllable.
// `n_insertion[i]` (when given) inserts ㄴ before syllable i.
std::vector<Written> Romanize(const std::u32string& word, Kind kind,
                              const std::vector<bool>& n_insertion = {});

// Romanize, joined.
std::string RomanizeText(const std::u32string& word, Kind kind = Kind::kPredicate);

// A listed word: its Hangul with "+" before a syllable that takes ㄴ
// (알+약), and a trailing "-" for a stem that is listed only with what may
// follow it (its changes with the next syllable's initial; 좋-).
struct ListedWord {
  const char* hangul;
  Kind kind;
};
const std::vector<ListedWord>& ListedWords();

// Adjectives of colour and brightness come in plain, tense and aspirated
// shades (새까맣다, 새카맣다; 뿌옇다, 부옇다, 푸옇다): the listed stems
// ending in 맣, 멓, 얗, 옇, 갛, 겋 with the initial of the syllable before
// that in each other shade ("시커멓-" from "시꺼멓-"), as stems. Listed
// stems win over a variant with the same letters.
std::vector<std::string> ShadeVariants();

// Syllables with a compound final (which the generator cannot rewrite, so a
// word holding one reaches the decoders as typed) listed with the syllables
// that follow them in words, and the pairs of following syllables whose
// sound changes meet the compound's.
const std::vector<std::u32string>& CompoundFinalSyllables();
const std::vector<std::u32string>& FollowingSyllables();
const std::vector<std::u32string>& FollowingPairs();

// Following syllables with a final of their own (굵직, 긁적, 넓죽), which
// meet the syllable after them too: listed with the compound-final
// syllables and each syllable whose initial changes a final before it
// (ㅎ, the silent initial, ㄴ, ㅁ, ㄹ): 굵직해 gukjikae, 늙은이 neulgeuni.
const std::vector<std::u32string>& MiddleSyllables();
const std::vector<std::u32string>& ChangingSyllables();

// Compounds the list does not hold: a word of a first list (in the source)
// followed by one of a second, which begins with 이, 야, 여, 요 or 유, takes ㄴ
// before it, with the changes that ㄴ brings (앞일 amnil, 밭일 bannil, not
// the palatalized bachil; 설익다 seollikda): each pair as a listed word
// ("앞+일", a noun; "설+익-", a stem where the second word is one). The
// first words are native nouns and prefixes that compound (not 한, whose
// 한일 is a Sino-Korean word without ㄴ; nor 알, 올 and 늦, whose compounds
// here are with 여름, which InsertingElements takes after any final); the
// second are native words (not Sino-Korean 약, 용, 역, whose compounds take
// ㄴ only after some words, which ListedWords lists). Pairs that are no
// compound, or whose syllables stand inside a common word, are left out
// (설일 in 망설일). Listed words win over these. The decoders read pieces,
// in which a final carried over to the next syllable is told from that
// syllable's own initial (밭일 bannil against 바칠 bachil, 앞일 amnil
// against 하필 hapil), so only a word with the same syllables reads as the
// compound does.
std::vector<std::string> InsertingCompounds();

// Second elements of compounds that take ㄴ after any final, wherever they
// follow one (한여름 hannyeoreum, 솜이불 somnibul, 옛이야기 yenniyagi):
// native nouns whose pieces no other word's syllables make.
const std::vector<std::u32string>& InsertingElements();

}  // namespace i18n_input::engine::hmm::data_sets::korean

#endif  // TOOLS_INPUT_ENGINE_DATA_KOREAN_SOUND_CHANGES_H_
