// Korean and Chinese romanized end to end by the HMM romanizer over the data
// sets this build made, as the built-in configuration selects it: from the
// package's files handed over as file handles (as a package gives them) and
// from the model directory.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "nlp/plimm/translit/api/translit_model_factory.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/data_set_test_utils.h"

namespace i18n_input::engine::hmm::data_sets {
namespace {

using tolvane::device::mt::embedded::ResourceMap;
using translit::api::TranslitModel;
using translit::api::TranslitModelFactory;

constexpr char kService[] = "translate_ondevice";

// Every file of the engine's folder, mapped read-only, by its name.
ResourceMap FileHandles(const std::string& engine) {
  ResourceMap handles;
  for (const auto& entry : std::filesystem::directory_iterator(EngineDir(engine))) {
    if (!entry.is_regular_file()) continue;
    auto handle = translating::offline::vaultra::FileHandle::Create(entry.path().string());
    EXPECT_TRUE(handle.ok()) << entry.path();
    if (handle.ok()) handles[entry.path().filename().string()] = *std::move(handle);
  }
  return handles;
}

// The parameter: whether the files come as file handles (else from the
// model directory).
class RomanizationTest : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<const TranslitModel> Romanizer(const std::string& language,
                                                 const std::string& engine) {
    EXPECT_TRUE(TranslitModelFactory::IsRomanizerSupported(language, kService));
    EXPECT_TRUE(TranslitModelFactory::RomanizerNeedsModelFiles(language, kService));
    const bool handles = GetParam();
    auto romanizer = TranslitModelFactory::CompactRomanizer(
        language, kService, /*rapid_response=*/"", handles ? "" : EngineDir(engine),
        handles ? FileHandles(engine) : ResourceMap());
    EXPECT_TRUE(romanizer.ok()) << romanizer.status();
    return romanizer.ok() ? *std::move(romanizer) : nullptr;
  }
};

TEST_P(RomanizationTest, KoreanWordsAndASentence) {
  const auto romanizer = Romanizer("ko", kKoreanEngine);
  ASSERT_NE(romanizer, nullptr);
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"한국어", "hangugeo"},  // a final carried over
      {"서울", "seoul"},
      {"국민", "gungmin"},  // assimilation between syllables
      {"신라", "silla"},
      {"닭", "dak"},  // a compound final: the word's syllables
      {"서울은 대한민국의 수도입니다", "seoureun daehanmingugui sudoimnida"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(romanizer->GetTransliteration(c.text), c.romanized) << c.text;
  }
}

// The sound changes across syllables that the romanization writes, from
// the data set's rules and lists; a few words of each rule.
TEST_P(RomanizationTest, KoreanSoundChanges) {
  const auto romanizer = Romanizer("ko", kKoreanEngine);
  ASSERT_NE(romanizer, nullptr);
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      // Palatalization: ㄷ, ㅌ carried over to 이; ㄷ before 히.
      {"같이", "gachi"}, {"굳이", "guji"}, {"해돋이", "haedoji"}, {"밭이", "bachi"},
      {"닫히다", "dachida"},
      // ㅎ before ㄱ, ㄷ, ㅈ, ㄴ and a vowel; the pieces write its final as
      // that of 받다, 낫다.
      {"좋고", "joko"}, {"좋다", "jota"}, {"놓다", "nota"}, {"좋아서", "joaseo"},
      {"넣는", "neonneun"}, {"그렇게", "geureoke"}, {"어떻게", "eotteoke"},
      {"파랗다", "parata"}, {"받다", "batda"}, {"갔다", "gatda"}, {"좋아", "joa"},
      {"좋았는데", "joanneunde"}, {"다하다", "dahada"}, {"직조하다", "jikjohada"},
      {"바닷가", "badatga"}, {"놓아두다", "noaduda"}, {"노하다", "nohada"},
      // Other shades of a listed colour stem.
      {"푸옇다", "puyeota"}, {"새카맣게", "saekamake"}, {"시커멓게", "sikeomeoke"},
      // ㄱ, ㄷ, ㅂ before ㅎ: aspirated in predicates, kept in nouns.
      {"생각하다", "saenggakada"}, {"생각합니다", "saenggakamnida"}, {"잡혀", "japyeo"},
      {"급히", "geupi"}, {"깨끗하다", "kkaekkeutada"}, {"구축하다", "guchukada"},
      {"북한", "bukhan"}, {"입학", "iphak"}, {"집현전", "jiphyeonjeon"}, {"묵호", "mukho"},
      {"국화", "gukhwa"}, {"조합", "johap"},
      // ㄴ inserted in listed compounds, and before the elements that take
      // it after any final (up to their last vowel: what follows carries
      // over).
      {"알약", "allyak"}, {"담요", "damnyo"}, {"꽃잎", "kkonnip"}, {"서울역", "seoullyeok"},
      {"콩엿", "kongnyeot"}, {"식용유", "sigyongnyu"},
      {"올여름", "ollyeoreum"}, {"첫여름", "cheonnyeoreum"}, {"뒷얘기", "dwinnyaegi"},
      {"솜이불을", "somnibureul"},
      // Compound finals (the word reaches the decoders as typed).
      {"없습니다", "eopseumnida"}, {"없는", "eomneun"}, {"앉았는데", "anjanneunde"},
      {"많다", "manta"}, {"괜찮아요", "gwaenchanayo"}, {"읽고", "ilgo"}, {"읽는", "ingneun"},
      {"닭이", "dalgi"}, {"밟다", "bapda"}, {"넓다", "neolda"}, {"끓는", "kkeulleun"},
      {"싫어", "sireo"}, {"외곬", "oegol"}, {"가엾이", "gayeopsi"},
      // ㄳ and ㅄ before ㅎ: the first letter meets it; ㄼ of 넓죽 is p.
      {"한몫한", "hanmokan"}, {"꼴값한", "kkolgapan"}, {"넓죽한", "neopjukan"},
      // A syllable with a final of its own after the compound one, and what
      // follows it.
      {"굵직할", "gukjikal"}, {"긁적일", "geukjeogil"}, {"늙은이", "neulgeuni"},
      {"흙냄새", "heungnaemsae"}, {"끓일", "kkeuril"},
      // A final before 없 is read as at the end of a word and carries over.
      {"덧없어", "deodeopseo"}, {"끝없이", "kkeudeopsi"}, {"값없어", "gabeopseo"},
      {"자발없이", "jabareopsi"}, {"꼼짝없어", "kkomjjageopseo"}, {"한없어", "haneopseo"},
      {"자발없을", "jabareopseul"},
      // Nasalization, ㄹ as ㄴ, liquidization; tensification not written.
      {"국민", "gungmin"}, {"종로", "jongno"}, {"협력", "hyeomnyeok"}, {"신라", "silla"},
      {"설날", "seollal"}, {"압구정", "apgujeong"}, {"낙동강", "nakdonggang"},
      // Palatalization is told from ㄷ, ㅌ as initials (마디, 어디); 끝입니다
      // is no listed word.
      {"맏이", "maji"}, {"마디", "madi"}, {"어디", "eodi"}, {"끝입니다", "kkeuchimnida"},
      // ㄺ of a noun before ㄱ is k, of a predicate's stem l.
      {"닭고기", "dakgogi"}, {"흙과", "heukgwa"}, {"맑게", "malge"},
      // The pieces of an element that takes ㄴ (이불) up to its last vowel
      // also begin other words, which take none; the element itself does,
      // also before a consonant it changes.
      {"기부", "gibu"}, {"시부모", "sibumo"}, {"성남시분당구", "seongnamsibundanggu"},
      {"솜이불로", "somnibullo"}, {"한여름날", "hannyeoreumnal"},
      // ㄴ in compounds no list holds: a first word of the data before a
      // second that begins with 이, 여, ... (not palatalized: 밭일 against 밭이),
      // with what follows; words with pieces of such a pair that is no
      // compound, or of a first word left out, take none.
      {"앞일", "amnil"}, {"밭일", "bannil"}, {"밭일한", "bannilhan"}, {"잔일", "jannil"},
      {"설익다", "seollikda"}, {"설익을", "seolligeul"}, {"낯익다", "nannikda"},
      {"망설일", "mangseoril"}, {"소리글자", "sorigeulja"}, {"풀이하다", "purihada"},
      {"기다릴", "gidaril"}, {"고립", "gorip"}, {"바느질", "baneujil"}, {"예식", "yesik"},
      // Words with the sounds of such a compound, of a listed one or of an
      // element after a final, where that has a final carried over (앞일 in
      // 하필, 밭일 as 바칠, 헛일 as 허실, 갈일 as 가릴, 들일 as 드릴, 갖이불
      // in 지불), or with its syllables inside them (콩일 in 콩콩일), take
      // none.
      {"하필", "hapil"}, {"가필", "gapil"}, {"자필", "japil"}, {"사필귀정", "sapilgwijeong"},
      {"바칠", "bachil"}, {"허실", "heosil"}, {"허허실실", "heoheosilsil"}, {"헛일", "heonnil"},
      {"가릴", "garil"}, {"콩콩일", "kongkongil"}, {"지불", "jibul"}, {"드릴", "deuril"},
      // ㅎ kept after ㄱ, ㄷ, ㅂ before 학, 행, ... also where their final
      // carries over.
      {"급행열차", "geuphaengyeolcha"}, {"입학을", "iphageul"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(romanizer->GetTransliteration(c.text), c.romanized) << c.text;
  }
}

TEST_P(RomanizationTest, ChineseWordsReadByTheirWord) {
  const auto romanizer = Romanizer("zh", kChineseEngine);
  ASSERT_NE(romanizer, nullptr);
  const struct {
    const char* text;
    const char* romanized;  // toneless
  } kCases[] = {
      {"重庆", "chongqing"},  // 重 not zhong
      {"银行", "yinhang"},    // 行 not xing
      {"音乐", "yinyue"},     // 乐 not le
      {"中国", "zhongguo"},
      {"我们在北京的银行工作", "women zai beijing de yinhang gongzuo"},  // a sentence
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Toneless(romanizer->GetTransliteration(c.text)), c.romanized) << c.text;
  }
}

// A sentence is written word by word, each word read as a whole, and its
// full-width punctuation in Latin form; a word holding a character of
// several readings reads as the word does (not as each character
// customarily does), and 得 alone by its neighbours: děi (must) between a
// subject and a verb, de (the particle) between a verb and what describes
// it, dé in words.
TEST_P(RomanizationTest, ChineseSentencesWordByWordWithTheReadingsOfTheirWords) {
  const auto romanizer = Romanizer("zh", kChineseEngine);
  ASSERT_NE(romanizer, nullptr);
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"我们在北京工作。", "wǒmen zài běijīng gōngzuò."},
      {"我们在Beijing工作，好吗？", "wǒmen zài Beijing gōngzuò, hǎo ma?"},
      {"他说：“我明天去上海。”", "tā shuō: \"wǒ míngtiān qù shànghǎi.\""},
      // Words of characters of several readings.
      {"处理", "chǔlǐ"}, {"好处", "hǎochù"}, {"认为", "rènwéi"}, {"作为", "zuòwéi"},
      {"为了", "wèile"}, {"反应", "fǎnyìng"}, {"应该", "yīnggāi"}, {"空白", "kòngbái"},
      {"天空", "tiānkōng"}, {"照相", "zhàoxiàng"}, {"互相", "hùxiāng"}, {"放假", "fàngjià"},
      {"假如", "jiǎrú"}, {"复兴", "fùxīng"}, {"高兴", "gāoxìng"}, {"尽管", "jǐnguǎn"},
      {"尽力", "jìnlì"}, {"少年", "shàonián"}, {"种植", "zhòngzhí"}, {"灾难", "zāinàn"},
      {"干净", "gānjìng"}, {"歌曲", "gēqǔ"}, {"弯曲", "wānqū"}, {"湖泊", "húpō"},
      // 得 by its place.
      {"他跑得快", "tā pǎo de kuài"},
      {"我得走了", "wǒ děi zǒu le"},
      {"我们得到了", "wǒmen dédào le"},
      {"他说得很好", "tā shuō de hěn hǎo"},
      // 长 after a word of degree.
      {"路很长", "lù hěn cháng"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(romanizer->GetTransliteration(c.text), c.romanized) << c.text;
  }
}

// A character of several readings standing alone as a word reads as the
// part of speech its neighbours give it: a verb before an aspect particle,
// its object or 一 (数了, 还我, 教我们, 切一下, 弹钢琴), a measure word
// after a demonstrative (这种), 觉 a sleep after a number (一觉), 当 taking
// one thing for another after 把 or 拿 and a pronoun, 为 being named after
// a verb of naming or 以 and a noun; elsewhere its customary reading. Rare words that cut into
// characters would misread keep their own reading (还嘴, 处暑, 落枕).
TEST_P(RomanizationTest, ChineseCharactersAloneReadByTheirNeighbours) {
  const auto romanizer = Romanizer("zh", kChineseEngine);
  ASSERT_NE(romanizer, nullptr);
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"我数了三遍", "wǒ shǔ le sānbiàn"},
      {"这个数不对", "zhè gèshù bùduì"},
      {"图书馆的书要在3月1日前还回去", "túshūguǎn de shū yào zài 3 yuè 1 rìqián huán huíqù"},
      {"你还我钱", "nǐ huán wǒ qián"},
      {"他还没回来", "tā hái méi huílái"},
      {"老师教我们", "lǎoshī jiāo wǒmen"},
      {"教室", "jiàoshì"},
      {"种了一棵树", "zhòng le yīkēshù"},
      {"这种天气", "zhèzhǒng tiānqì"},
      {"睡一觉", "shuì yī jiào"},
      {"我觉得", "wǒ juéde"},
      {"他把我当孩子", "tā bǎ wǒ dàng háizi"},
      {"我们推他为组长", "wǒmen tuī tā wéi zǔzhǎng"},
      {"把菜切一下", "bǎ cài qiē yīxià"},
      {"把声音调小", "bǎ shēngyīn tiáo xiǎo"},
      {"孩子跟父母还嘴", "háizi gēn fùmǔ huánzuǐ"},
      {"今天是处暑", "jīntiān shì chǔshǔ"},
      {"我落枕了", "wǒ làozhěn le"},
      // 还 returning after 没 and 按 (没还 ends a sentence too); 弹 playing
      // before its instrument or after a verb of wanting; 重 again before a
      // verb, heavy elsewhere; 当 after 拿 and a pronoun; 为 after 以 and a
      // noun; 得 must before more verbs; 了 the particle before 不 (胖了不少),
      // but 了不起 keeps its word's reading.
      {"他一直没还", "tā yīzhí méi huán"},
      {"他会弹钢琴", "tā huì tán gāngqín"},
      {"子弹", "zǐdàn"},
      {"你重拍一张", "nǐ chóng pāi yīzhāng"},
      {"这个箱子很重", "zhègè xiāngzi hěn zhòng"},
      {"他拿我当朋友", "tā ná wǒ dàng péngyǒu"},
      {"以学习为中心", "yǐ xuéxí wéi zhōngxīn"},
      {"他得休息", "tā děi xiūxī"},
      {"他胖了不少", "tā pàng le bùshǎo"},
      {"他真了不起", "tā zhēn liǎobùqǐ"},
      // Words of 觉 a sleep, and 数一数.
      {"睡个午觉", "shuì gè wǔ jiào"},
      {"数一数有几个", "shǔyīshǔ yǒu jǐgè"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(romanizer->GetTransliteration(c.text), c.romanized) << c.text;
  }
}

// Frequent words holding a character of several readings read as the data
// set's table of word readings says, also in a sentence, where the rules
// alone gave the character's customary reading; and words outside the
// table read as the table's words read the character in the same place or
// beside the same neighbour (将 ending a noun is jiàng, 都 starting a name
// dū, 分子 fēn zǐ).
TEST_P(RomanizationTest, ChineseWordsReadAsTheTableOfWordReadingsAndItsWordsSay) {
  const auto romanizer = Romanizer("zh", kChineseEngine);
  ASSERT_NE(romanizer, nullptr);
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      // Words of the table.
      {"将领", "jiànglǐng"}, {"更新", "gēngxīn"}, {"挑战", "tiǎozhàn"}, {"中毒", "zhòngdú"},
      {"宿舍", "sùshè"}, {"蒙古", "měnggǔ"}, {"逮捕", "dàibǔ"}, {"试卷", "shìjuàn"},
      {"好奇", "hàoqí"}, {"的话", "dehuà"},
      {"他们更新了宿舍", "tāmen gēngxīn le sùshè"},
      // Words outside it.
      {"麻将", "májiàng"}, {"战将", "zhànjiàng"}, {"都灵", "dūlíng"}, {"都柏林", "dūbólín"},
      {"高分子", "gāofēnzǐ"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(romanizer->GetTransliteration(c.text), c.romanized) << c.text;
  }
}

// A character alone, and a one-character word in a sentence, reads as the
// character customarily does, with its tone: texts read alike share one
// value in the dictionary, whose score must not stand for one of them, and
// a reading rare for a character must not read as the best score.
TEST_P(RomanizationTest, ChineseCharactersReadByTheirCustomaryReading) {
  const auto romanizer = Romanizer("zh", kChineseEngine);
  ASSERT_NE(romanizer, nullptr);
  const struct {
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"他", "tā"},   {"她", "tā"},    {"有", "yǒu"},   {"大", "dà"},    {"说", "shuō"},
      {"能", "néng"}, {"可", "kě"},    {"月", "yuè"},   {"分", "fēn"},   {"好", "hǎo"},
      {"市", "shì"},  {"北", "běi"},   {"是", "shì"},   {"人", "rén"},   {"用", "yòng"},
      {"和", "hé"},   {"到", "dào"},   {"下", "xià"},   {"生", "shēng"}, {"天", "tiān"},
      {"心", "xīn"},  {"太", "tài"},   {"耐", "nài"},   {"陶", "táo"},
      // The corpus counts wu for 伍 mostly inside words (队伍).
      {"伍", "wǔ"},
      // Neutral where the customary reading is.
      {"的", "de"},   {"了", "le"},
      {"他是我的老师", "tā shì wǒ de lǎoshī"},
      {"2024年3月15日", "2024 nián 3 yuè 15 rì"},
      {"下午3点30分", "xiàwǔ 3 diǎn 30 fēn"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(romanizer->GetTransliteration(c.text), c.romanized) << c.text;
  }
}

// A word repeated in a run longer than the decoder takes at once reads in
// every copy as it does alone: the run is cut where words end.
TEST_P(RomanizationTest, LongRunsReadAsTheirWords) {
  const struct {
    const char* language;
    const char* engine;
    const char* word;
    int copies;
  } kCases[] = {
      {"zh", kChineseEngine, "我们在北京的银行工作", 50},
      {"zh", kChineseEngine, "北京大学的学生在银行工作了", 38},
      {"zh", kChineseEngine, "中华人民共和国", 25},
      {"ko", kKoreanEngine, "서울특별시종로구청", 55},
      {"ko", kKoreanEngine, "대한민국의수도는서울입니다", 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    const auto romanizer = Romanizer(c.language, c.engine);
    ASSERT_NE(romanizer, nullptr);
    const std::string alone = romanizer->GetTransliteration(c.word);
    // The readings compared (Chinese words are written apart, and where a
    // window of the run ends the decoder may cut a word of the copy alone
    // in two: 北京大学 as 北京 大学).
    const auto readings = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
      return text;
    };
    std::string run, expected;
    for (int i = 0; i < c.copies; ++i) {
      run += c.word;
      expected += alone;
    }
    EXPECT_EQ(readings(romanizer->GetTransliteration(run)), readings(expected));
  }
}

// What no token of the data set covers (Latin letters, digits, punctuation)
// comes out as typed, and the text after it is romanized too; in Chinese
// apart from the pinyin, and full-width punctuation in its Latin form.
TEST_P(RomanizationTest, TextNoTokenCoversStaysAsTyped) {
  const struct {
    const char* language;
    const char* engine;
    const char* text;
    const char* romanized;
  } kCases[] = {
      {"zh", kChineseEngine, "我们A银行", "wǒmen A yínháng"},
      {"zh", kChineseEngine, "A银行", "A yínháng"},
      {"zh", kChineseEngine, "银行。", "yínháng."},
      {"zh", kChineseEngine, "你好，世界！", "nǐhǎo, shìjiè!"},
      {"zh", kChineseEngine, "2024年", "2024 nián"},
      {"zh", kChineseEngine, "重庆GDP增长", "chóngqìng GDP zēngzhǎng"},
      {"ko", kKoreanEngine, "한국어!", "hangugeo!"},
      {"ko", kKoreanEngine, "KTX로", "KTXro"},
      {"ko", kKoreanEngine, "2024년", "2024nyeon"},
      {"ko", kKoreanEngine, "삼성A", "samseongA"},
      {"ko", kKoreanEngine, "서울은 대한민국의 수도입니다.",
       "seoureun daehanmingugui sudoimnida."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto romanizer = Romanizer(c.language, c.engine);
    ASSERT_NE(romanizer, nullptr);
    EXPECT_EQ(romanizer->GetTransliteration(c.text), c.romanized);
  }
}

// A sentence of each language gives Latin text, never nothing and never the
// text itself (which the romanizer answers when the engine decodes nothing).
TEST_P(RomanizationTest, SentencesAreRomanized) {
  const struct {
    const char* language;
    const char* engine;
    const char* sentence;
  } kCases[] = {
      {"ko", kKoreanEngine, "오늘은 날씨가 좋습니다"},
      {"zh", kChineseEngine, "我们在北京的银行工作"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.language);
    const auto romanizer = Romanizer(c.language, c.engine);
    ASSERT_NE(romanizer, nullptr);
    const std::string romanized = romanizer->GetTransliteration(c.sentence);
    EXPECT_FALSE(romanized.empty());
    EXPECT_NE(romanized, c.sentence);
    for (unsigned char byte : romanized) {
      // Latin letters (with tone marks for pinyin) and spaces, no Hangul
      // or Han left over (their UTF-8 lead bytes are 0xE3 to 0xED).
      EXPECT_FALSE(byte >= 0xE3 && byte <= 0xED) << romanized;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RomanizationTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "FileHandles" : "ModelDirectory");
});

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets
