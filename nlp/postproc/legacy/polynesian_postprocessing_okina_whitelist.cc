// Words that begin with an ʻokina (U+02BB), separated by spaces and line
// feeds: the Hawaiian and Samoan word-initial whitelists.

#include "nlp/postproc/legacy/polynesian_postprocessing_okina_whitelist.h"

#include "absl/strings/str_split.h"

namespace nlp {
namespace legacy_postproc {

// Entries must start with U+02BB and use lower-case ASCII letters: the lookup lowers ASCII letters
// in the token and then compares bytes, so an entry with an ASCII capital could not match.
const char kHawaiianOkinaInitialWords[] = R"(
ʻo ʻa ʻi ʻe ʻoku ʻia ʻana ʻoe
ʻaʻole ʻole ʻae ʻai ʻaina ʻāina ʻike ʻikaika ʻohana ʻōlelo ʻolelo ʻoukou ʻolua
ʻelua ʻekolu ʻehā ʻelima ʻeono ʻehiku ʻewalu ʻeiwa ʻumi ʻakahi ʻoi ʻoiaʻiʻo
ʻokoʻa ʻono ʻauʻau ʻau ʻauana ʻaumakua ʻawa ʻawaʻawa ʻili ʻiʻo ʻula ʻulaʻula
ʻelemakule ʻōpio ʻiwa ʻalalā ʻamakihi ʻapapane ʻiʻiwi ʻōhiʻa ʻulu ʻuala ʻōpae
ʻopihi ʻahi ʻōpelu ʻukulele ʻauwai ʻīlio ʻiole ʻaʻā ʻaʻahu ʻaha ʻahaʻaina ʻākau
ʻakamai ʻanakala ʻanakē ʻano ʻaoʻao ʻapo ʻeha ʻeleʻele ʻōmaʻomaʻo ʻoihana
ʻōlapa ʻuhane ʻupena ʻuwē ʻāpana ʻapōpō ʻauinalā ʻaila ʻakaʻaka ʻalaea ʻeʻe
ʻelele ʻenehana ʻepekema ʻiʻini ʻimi ʻōpū ʻoki ʻoma ʻumeke ʻuku ʻaʻala ʻahu
ʻahuʻula ʻaihue ʻakoakoa ʻala ʻalae ʻalani ʻamaʻama ʻanuʻu ʻawapuhi ʻekake
ʻeleu ʻemi ʻikena ʻinamona ʻio ʻiliahi ʻohe ʻōhelo ʻoli ʻolu ʻoluʻolu ʻōmole
ʻoʻo ʻopae ʻōpeʻa ʻuhini ʻuʻuku ʻulī ʻailolo ʻadara ʻabirama ʻabia
)";

const char kSamoanOkinaInitialWords[] = R"(
ʻo ʻua ʻae ʻe ʻa ʻou ʻekalesia ʻau ʻuma ʻotautolú ʻeseʻese ʻaua
)";

// The caller owns the returned set. Its views borrow the bytes of the text, which must therefore
// outlive it; the arrays above last as long as the program.
std::set<absl::string_view>* InitializeWhitelist(const char* text) {
  auto* whitelist = new std::set<absl::string_view>();
  // The raw strings begin and end with a line feed, which yields empty pieces. For example, "\nʻo
  // ʻa\n" splits into four pieces, of which two are kept.
  for (absl::string_view word : absl::StrSplit(text, absl::ByAnyChar(" \n"),
                                               absl::SkipWhitespace())) {
    // A word listed twice is stored once.
    whitelist->insert(word);
  }
  return whitelist;
}

}  // namespace legacy_postproc
}  // namespace nlp
