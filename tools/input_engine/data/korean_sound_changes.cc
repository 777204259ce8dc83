#include "tools/input_engine/data/korean_sound_changes.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace i18n_input::engine::hmm::data_sets::korean {
namespace {

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;

// Consonants by their order as initials.
enum Consonant : int {
  kNone = -1,
  kG = 0, kKK, kN, kD, kTT, kR, kM, kB, kPP, kS, kSS, kSilent, kJ, kJJ, kCh, kK, kT, kP, kH
};

// The two consonants of each final (the second kNone for a simple one).
constexpr int kFinalParts[28][2] = {
    {kNone, kNone}, {kG, kNone},  {kKK, kNone}, {kG, kS},     {kN, kNone},  {kN, kJ},
    {kN, kH},       {kD, kNone},  {kR, kNone},  {kR, kG},     {kR, kM},     {kR, kB},
    {kR, kS},       {kR, kT},     {kR, kP},     {kR, kH},     {kM, kNone},  {kB, kNone},
    {kB, kS},       {kS, kNone},  {kSS, kNone}, {kSilent, kNone}, {kJ, kNone}, {kCh, kNone},
    {kK, kNone},    {kT, kNone},  {kP, kNone},  {kH, kNone}};

// The sounds a syllable can end in.
enum Coda { kNoCoda, kCodaK, kCodaN, kCodaT, kCodaL, kCodaM, kCodaP, kCodaNg };
constexpr const char* kCodaText[] = {"", "k", "n", "t", "l", "m", "p", "ng"};

constexpr const char* kInitialText[19] = {"g", "kk", "n", "d", "tt", "r", "m", "b", "pp", "s",
                                          "ss", "", "j", "jj", "ch", "k", "t", "p", "h"};
constexpr const char* kVowelText[21] = {"a",  "ae", "ya", "yae", "eo", "e",  "yeo",
                                        "ye", "o",  "wa", "wae", "oe", "yo", "u",
                                        "wo", "we", "wi", "yu",  "eu", "ui", "i"};
constexpr int kVowelI = 20;
constexpr int kVowelYeo = 6;

// The sound of a consonant at the end of a syllable.
Coda SoundOf(int consonant) {
  switch (consonant) {
    case kG: case kKK: case kK: return kCodaK;
    case kN: return kCodaN;
    case kR: return kCodaL;
    case kM: return kCodaM;
    case kB: case kPP: case kP: return kCodaP;
    case kSilent: return kCodaNg;
    case kNone: return kNoCoda;
    default: return kCodaT;  // ㄷ ㄸ ㅅ ㅆ ㅈ ㅉ ㅊ ㅌ ㅎ
  }
}

// The syllables with the final ㄺ that end nouns, not predicates' stems.
constexpr std::u32string_view kNounsWithFinalLg = U"닭흙칡삵탉슭";

// The sound of a final before a consonant or at the end of the word (the
// next syllable U+0000 there).
Coda FinalSound(char32_t syllable, int final, int next_initial, char32_t next) {
  const int first = kFinalParts[final][0], second = kFinalParts[final][1];
  if (second == kNone) return SoundOf(first);
  switch (final) {
    case 9:  // ㄺ: l before ㄱ in a predicate's stem (읽고 ilgo), else k (닭 dak, 닭고기 dakgogi)
      return next_initial == kG && kNounsWithFinalLg.find(syllable) == std::u32string_view::npos
                 ? kCodaL
                 : kCodaK;
    case 10: return kCodaM;                                // ㄻ
    case 11:  // ㄼ: 밟다 bapda, 넓죽하다 neopjukada, 넓둥글다 neopdunggeulda, 넓다 neolda
      return syllable == U'밟' || (syllable == U'넓' && (next == U'죽' || next == U'둥'))
                 ? kCodaP
                 : kCodaL;
    case 14: return kCodaP;                                // ㄿ
    default: return SoundOf(first);  // ㄳ ㄵ ㄶ ㄽ ㄾ ㅀ ㅄ
  }
}

int Aspirated(int consonant) {
  switch (consonant) {
    case kG: return kK;
    case kD: return kT;
    case kJ: return kCh;
    case kB: return kP;
    default: return consonant;
  }
}

Coda Nasalized(Coda coda) {
  switch (coda) {
    case kCodaK: return kCodaNg;
    case kCodaT: return kCodaN;
    case kCodaP: return kCodaM;
    default: return coda;
  }
}

}  // namespace

std::vector<Written> Romanize(const std::u32string& word, Kind kind,
                              const std::vector<bool>& n_insertion) {
  const size_t n = word.size();
  std::vector<int> initial(n), medial(n), final(n);
  for (size_t i = 0; i < n; ++i) {
    if (word[i] < kFirstSyllable || word[i] > kLastSyllable) return {};
    const int s = static_cast<int>(word[i] - kFirstSyllable);
    initial[i] = s / 588;
    medial[i] = (s / 28) % 21;
    final[i] = s % 28;
  }
  std::vector<Coda> coda(n, kNoCoda);
  for (size_t i = 0; i < n; ++i) {
    const int f = final[i];
    if (f == 0) continue;
    if (i + 1 == n) {
      coda[i] = FinalSound(word[i], f, kNone, 0);
      continue;
    }
    const int first = kFinalParts[f][0], second = kFinalParts[f][1];
    const int vowel = medial[i + 1];
    int& next = initial[i + 1];
    // Inserted ㄴ, after ㅇ too (콩엿 kongnyeot).
    if (next == kSilent && i + 1 < n_insertion.size() && n_insertion[i + 1]) next = kN;
    if (next == kSilent && word[i + 1] == U'없' && f != 21) {
      // Before 없 (a word of its own in 맛없다, 끝없이, 값없다) a final is
      // first read as at the end of a word, and that sound carries over:
      // 맛없다 madeopda, 값없이 gabeopsi.
      constexpr int kCarried[] = {kNone, kG, kN, kD, kR, kM, kB, kSilent};
      next = kCarried[FinalSound(word[i], f, kNone, 0)];
      continue;
    }
    if (next == kSilent) {
      // Carried over.
      if (f == 21) {
        coda[i] = kCodaNg;
      } else if (second == kH) {
        next = first;  // 많아 mana, 싫어 sireo
      } else if (second != kNone) {
        coda[i] = SoundOf(first);
        next = second;  // 닭이 dalgi, 없어 eopseo
      } else {
        next = first == kH ? kSilent : first;  // 좋아 joa
      }
      if (vowel == kVowelI && next == kD) next = kJ;   // 굳이 guji
      if (vowel == kVowelI && next == kT) next = kCh;  // 같이 gachi
      continue;
    }
    if (first == kH || second == kH) {
      // ㅎ, ㄶ, ㅀ before a consonant.
      coda[i] = second == kH ? SoundOf(first) : kNoCoda;
      if (next == kG || next == kD || next == kJ) {
        next = Aspirated(next);  // 좋고 joko, 많다 manta
      } else if (next == kN) {
        if (first == kH) coda[i] = kCodaN;  // 놓는 nonneun
        if (first == kR) next = kR;         // 끓는 kkeulleun
      }
      continue;
    }
    if (next == kH) {
      // Of ㄳ and ㅄ the first letter is the one pronounced, and it meets
      // the ㅎ (몫하다 mokada, 값하다 gapada); of ㄵ, ㄺ, ㄼ the second
      // does, after the first (앉히다 anchida, 밝히다 balkida).
      const bool first_meets = f == 3 || f == 18;
      const int last = first_meets ? first : second != kNone ? second : first;
      const Coda sound = SoundOf(last);
      const bool kept = kind == Kind::kNoun && second == kNone &&
                        (last == kG || last == kD || last == kB);
      if (kept || (sound != kCodaK && sound != kCodaT && sound != kCodaP)) {
        coda[i] = FinalSound(word[i], f, next, word[i + 1]);  // 묵호 mukho, 전화 jeonhwa
        continue;
      }
      coda[i] = second != kNone && !first_meets ? SoundOf(first) : kNoCoda;
      if (sound == kCodaK) {
        next = kK;  // 막히다 makida
      } else if (sound == kCodaP) {
        next = kP;  // 잡혀 japyeo
      } else if (last == kJ || last == kCh ||
                 ((last == kD || last == kT) && (vowel == kVowelI || vowel == kVowelYeo))) {
        next = kCh;  // 맞히다 machida, 닫히다 dachida
      } else {
        next = kT;  // 깨끗하다 kkaekkeutada
      }
      continue;
    }
    Coda sound = FinalSound(word[i], f, next, word[i + 1]);
    if (next == kN || next == kM) {
      sound = Nasalized(sound);  // 국민 gungmin, 있는 inneun
      if (sound == kCodaL && next == kN) next = kR;  // 설날 seollal
    } else if (next == kR) {
      if (sound == kCodaN) {
        sound = kCodaL;  // 신라 silla
      } else if (sound != kCodaL) {
        next = kN;  // 종로 jongno, 독립 dongnip
        sound = Nasalized(sound);
      }
    }
    coda[i] = sound;
  }
  std::vector<Written> written(n);
  for (size_t i = 0; i < n; ++i) {
    const bool after_l = i > 0 && coda[i - 1] == kCodaL;
    written[i].initial = initial[i] == kR && after_l ? "l" : kInitialText[initial[i]];
    written[i].vowel = kVowelText[medial[i]];
    written[i].final = kCodaText[coda[i]];
  }
  return written;
}

std::string RomanizeText(const std::u32string& word, Kind kind) {
  std::string text;
  for (const Written& w : Romanize(word, kind)) text += w.initial + w.vowel + w.final;
  return text;
}

// The lists are the project's own; the stems, the syllables before 이, the
// compounds that take ㄴ and the syllables with a compound final (with
// what follows them) were completed from the development half of Debian's
// Korean hunspell word list (the words whose CRC-32 is even; the held-out
// lists of the romanization benchmark draw on the other half). A word is
// listed only where its pieces begin no other common word (not 논일, whose
// pieces begin 노닐다; not 낙하, whose pieces end predicates' stems).
const std::vector<ListedWord>& ListedWords() {
  static const auto* words = new std::vector<ListedWord>{
      // Stems ending in ㅎ, whose final the pieces write as that of 받- or 낫-.
      {"좋-", Kind::kPredicate}, {"놓-", Kind::kPredicate}, {"넣-", Kind::kPredicate},
      {"낳-", Kind::kPredicate}, {"닿-", Kind::kPredicate}, {"쌓-", Kind::kPredicate},
      {"땋-", Kind::kPredicate}, {"빻-", Kind::kPredicate}, {"찧-", Kind::kPredicate},
      {"그렇-", Kind::kPredicate}, {"이렇-", Kind::kPredicate}, {"저렇-", Kind::kPredicate},
      {"어떻-", Kind::kPredicate}, {"아무렇-", Kind::kPredicate}, {"파랗-", Kind::kPredicate},
      {"빨갛-", Kind::kPredicate}, {"노랗-", Kind::kPredicate}, {"하얗-", Kind::kPredicate},
      {"까맣-", Kind::kPredicate}, {"동그랗-", Kind::kPredicate}, {"커다랗-", Kind::kPredicate},
      {"조그맣-", Kind::kPredicate}, {"기다랗-", Kind::kPredicate}, {"누렇-", Kind::kPredicate},
      {"허옇-", Kind::kPredicate}, {"뿌옇-", Kind::kPredicate}, {"퍼렇-", Kind::kPredicate},
      {"벌겋-", Kind::kPredicate}, {"말갛-", Kind::kPredicate}, {"새파랗-", Kind::kPredicate},
      {"새빨갛-", Kind::kPredicate}, {"새하얗-", Kind::kPredicate}, {"새까맣-", Kind::kPredicate},
      {"시퍼렇-", Kind::kPredicate}, {"시뻘겋-", Kind::kPredicate}, {"가맣-", Kind::kPredicate},
      {"거멓-", Kind::kPredicate}, {"고렇-", Kind::kPredicate}, {"그랗-", Kind::kPredicate},
      {"그맣-", Kind::kPredicate}, {"꺼멓-", Kind::kPredicate}, {"끄맣-", Kind::kPredicate},
      {"뇌랗-", Kind::kPredicate}, {"다랗-", Kind::kPredicate}, {"따랗-", Kind::kPredicate},
      {"멀겋-", Kind::kPredicate}, {"무렇-", Kind::kPredicate}, {"발갛-", Kind::kPredicate},
      {"뽀얗-", Kind::kPredicate}, {"부옇-", Kind::kPredicate}, {"뻘겋-", Kind::kPredicate},
      {"요렇-", Kind::kPredicate}, {"조렇-", Kind::kPredicate},
      // Words whose pieces begin like such a stem's before a vowel.
      {"조합", Kind::kNoun}, {"노하우", Kind::kNoun}, {"나흘", Kind::kNoun},
      // Nouns with ㄱ before 한, 할, 해, where a predicate aspirates. (Not
      // those before 하: a noun's pieces such as 축하's are also the end of a
      // predicate's stem, 구축하다 guchukada.)
      {"북한", Kind::kNoun}, {"국한", Kind::kNoun}, {"극한", Kind::kNoun},
      {"역할", Kind::kNoun}, {"직할", Kind::kNoun}, {"북해", Kind::kNoun},
      {"흑해", Kind::kNoun},
      // ㄴ inserted before 이, 야, 여, 요, 유 after a final, in compounds.
      {"알+약", Kind::kNoun}, {"물+약", Kind::kNoun}, {"가루+약", Kind::kNoun},
      {"내복+약", Kind::kNoun}, {"한+여름", Kind::kNoun}, {"늦+여름", Kind::kNoun},
      {"담+요", Kind::kNoun}, {"색+연필", Kind::kNoun}, {"맨+입", Kind::kNoun},
      {"솜+이불", Kind::kNoun}, {"홑+이불", Kind::kNoun}, {"꽃+잎", Kind::kNoun},
      {"깻+잎", Kind::kNoun}, {"솔+잎", Kind::kNoun}, {"풀+잎", Kind::kNoun},
      {"나뭇+잎", Kind::kNoun}, {"학+여울", Kind::kNoun}, {"식용+유", Kind::kNoun},
      {"휘발+유", Kind::kNoun}, {"서울+역", Kind::kNoun}, {"물+엿", Kind::kNoun},
      {"콩+엿", Kind::kNoun}, {"막+일", Kind::kNoun}, {"들+일", Kind::kNoun},
      {"부엌+일", Kind::kNoun}, {"집+일", Kind::kNoun}, {"영업+용", Kind::kNoun},
      {"늑막+염", Kind::kNoun}, {"눈+요기", Kind::kNoun}, {"옛+이야기", Kind::kNoun},
      {"신+여성", Kind::kNoun}, {"갈+잎", Kind::kNoun}, {"담뱃+잎", Kind::kNoun},
      {"찻+잎", Kind::kNoun}, {"호박+엿", Kind::kNoun}, {"밤+일", Kind::kNoun},
      {"볼+일", Kind::kNoun}, {"별+일", Kind::kNoun}, {"옛+일", Kind::kNoun},
      {"웬+일", Kind::kNoun}, {"바깥+일", Kind::kNoun}, {"구급+약", Kind::kNoun},
      {"공업+용", Kind::kNoun}, {"교육+용", Kind::kNoun}, {"산업+용", Kind::kNoun},
      {"상업+용", Kind::kNoun}, {"수출+용", Kind::kNoun}, {"애완+용", Kind::kNoun},
      {"호신+용", Kind::kNoun}, {"각막+염", Kind::kNoun}, {"전립선+염", Kind::kNoun},
      {"편도선+염", Kind::kNoun}, {"전철+역", Kind::kNoun}, {"지하철+역", Kind::kNoun},
      {"출발+역", Kind::kNoun}, {"베갯+잇", Kind::kNoun}, {"북+유럽", Kind::kNoun},
  };
  return *words;
}

std::vector<std::string> ShadeVariants() {
  // Initials by their order: ㄱ ㄲ ㅋ, ㄷ ㄸ ㅌ, ㅂ ㅃ ㅍ, ㅈ ㅉ ㅊ.
  constexpr int kShades[][3] = {{0, 1, 15}, {3, 4, 16}, {7, 8, 17}, {12, 13, 14}};
  const std::u32string kShadeEnds = U"맣멓얗옇갛겋";
  const auto utf8 = [](const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {  // Hangul syllables: three bytes each
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  };
  std::vector<std::string> variants;
  for (const ListedWord& listed : ListedWords()) {
    std::u32string stem;
    const std::string text = listed.hangul;
    if (text.empty() || text.back() != '-') continue;
    for (size_t i = 0; i + 3 <= text.size(); i += 3) {
      stem += static_cast<char32_t>(((text[i] & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) |
                                    (text[i + 2] & 0x3F));
    }
    if (stem.size() < 2 || kShadeEnds.find(stem.back()) == std::u32string::npos) continue;
    char32_t& shaded = stem[stem.size() - 2];
    const int offset = static_cast<int>(shaded - kFirstSyllable);
    for (const auto& shade : kShades) {
      if (offset / 588 != shade[0] && offset / 588 != shade[1] && offset / 588 != shade[2]) {
        continue;
      }
      const char32_t original = shaded;
      for (int initial : shade) {
        shaded = static_cast<char32_t>(kFirstSyllable + initial * 588 + offset % 588);
        if (shaded != original) variants.push_back(utf8(stem) + "-");
      }
      shaded = original;
    }
  }
  return variants;
}

const std::vector<std::u32string>& CompoundFinalSyllables() {
  static const auto* syllables = new std::vector<std::u32string>{
      U"닭", U"값", U"삯", U"몫", U"넋", U"흙", U"삶", U"앎", U"젊", U"닮", U"굶", U"옮",
      U"곪", U"읽", U"맑", U"밝", U"늙", U"긁", U"묽", U"붉", U"갉", U"낡", U"얽", U"굵",
      U"칡", U"앉", U"얹", U"많", U"않", U"끊", U"찮", U"잖", U"짢", U"싫", U"잃", U"옳",
      U"끓", U"뚫", U"앓", U"곯", U"꿇", U"닳", U"밟", U"넓", U"짧", U"얇", U"엷", U"떫",
      U"덟", U"핥", U"훑", U"읊", U"없", U"곬", U"삵", U"섧", U"슭", U"엾", U"옭", U"짊", U"탉",
  };
  return *syllables;
}

const std::vector<std::u32string>& FollowingSyllables() {
  static const auto* syllables = new std::vector<std::u32string>{
      U"아", U"어", U"으", U"이", U"은", U"을", U"음", U"았", U"었", U"에", U"여", U"였",
      U"의", U"다", U"고", U"게", U"지", U"네", U"는", U"니", U"소", U"습", U"던", U"도",
      U"기", U"자", U"죠", U"며", U"면", U"더", U"든", U"냐", U"나", U"히", U"혀",
      U"힌", U"힐", U"혔", U"힘", U"하", U"해", U"했", U"한", U"할", U"함", U"합",
      U"적", U"직", U"죽", U"임", U"있", U"긴", U"덩", U"넝", U"냄", U"탕", U"리", U"린",
      U"인", U"일", U"입", U"읍", U"안", U"알", U"암", U"앗", U"언", U"얼", U"엄", U"엇",
      U"을", U"였", U"여", U"요",
  };
  return *syllables;
}

const std::vector<std::u32string>& FollowingPairs() {
  static const auto* pairs = new std::vector<std::u32string>{
      U"습니", U"았는", U"었는", U"였는", U"았니", U"었니", U"았네", U"었네",
      U"았나", U"었나", U"겠는", U"겠네", U"겠니", U"았냐", U"었냐", U"읍니",
  };
  return *pairs;
}

const std::vector<std::u32string>& MiddleSyllables() {
  static const auto* syllables = new std::vector<std::u32string>{
      U"적", U"직", U"죽", U"은", U"을", U"임", U"있", U"없", U"긴",
  };
  return *syllables;
}

const std::vector<std::u32string>& ChangingSyllables() {
  static const auto* syllables = new std::vector<std::u32string>{
      U"하", U"해", U"한", U"할", U"함", U"합", U"했", U"히", U"혀", U"이", U"어", U"아",
      U"은", U"을", U"음", U"는", U"니", U"일",
  };
  return *syllables;
}

std::vector<std::string> InsertingCompounds() {
  // Completed from the development half of the word list, as the lists
  // above; 앞, 밭, 설 also where compounds were reported read without ㄴ.
  static constexpr const char* kFirstWords[] = {
      "앞", "뒷", "밭", "설", "잔", "옛", "웬", "밤", "볼", "들", "막", "집", "부엌", "바깥",
      "꽃", "깻", "솔", "풀", "갈", "찻", "담뱃", "나뭇", "솜", "홑", "콩", "첫", "맨", "낯",
      "헛",
  };
  static constexpr const char* kSecondWords[] = {
      "일", "잎", "엿", "여름", "이불", "이야기", "얘기", "익-",
  };
  // No compounds: pairs with the syllables of a part of a common word (the
  // decoders meet a word's pieces wherever they stand in it, and a final
  // carried over is told from an initial, but not from the same final in
  // another word: 들입다, 망설일, 콩콩일), and others (옛익, 풀일, 갈익,
  // 헛익, 솔익).
  static constexpr std::string_view kLeftOut[] = {
      "옛+익-", "들+잎", "풀+일", "갈+익-", "헛+익-", "설+일", "솔+익-", "콩+일",
  };
  std::vector<std::string> compounds;
  for (const char* first : kFirstWords) {
    for (const char* second : kSecondWords) {
      std::string compound = std::string(first) + "+" + second;
      bool left_out = false;
      for (std::string_view out : kLeftOut) left_out = left_out || compound == out;
      if (!left_out) compounds.push_back(std::move(compound));
    }
  }
  return compounds;
}

const std::vector<std::u32string>& InsertingElements() {
  static const auto* elements = new std::vector<std::u32string>{
      U"여름", U"이불", U"이야기", U"얘기",
  };
  return *elements;
}

}  // namespace i18n_input::engine::hmm::data_sets::korean
