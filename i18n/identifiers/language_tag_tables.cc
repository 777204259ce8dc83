/*
 * Holds the data of the language tag parser as compact texts and sorted arrays, together with the
 * code that reads them. The Parse functions turn the texts into hash containers; they share one
 * splitter and copy what they keep, so a result does not depend on its source text. Language
 * subtags are instead numbered as positions in a bitset. Legacy keywords stay in constant arrays:
 * a caller first finds the entry of a key, then asks that entry for an allowed type or an alias.
 * Those arrays are searched by halving and must stay sorted by byte value.
 */
#include "i18n/identifiers/language_tag_tables.h"

#include <algorithm>

namespace i18n_identifiers {
namespace tag_tables {

// Sets: items separated by any run of "," and " ". Maps: items of the form
// key:value.

const char kPseudoLocalesText[] =
    R"(x-bork, x-elmer, x-hacker, x-klingon, x-piglatin, x-pirate)";

// Keys are whole tags in the normalized form, lower case with hyphens. A replacement may itself
// have an alias: no-bok gives nb, which the alias table maps on to no.
const char kGrandfatheredText[] = R"(
art-lojban:jbo, cel-gaulish:xtg, en-gb-oed:en-gb, i-ami:ami, i-bnn:bnn,
i-default:en, i-enochian:und, i-hak:hak, i-klingon:tlh, i-lux:lb,
i-navajo:nv, i-mingo:see, i-pwn:pwn, i-tao:tao, i-tay:tay, i-tsu:tsu,
no-bok:nb, no-nyn:nn, sgn-be-fr:sfb, sgn-be-nl:vgt, sgn-ch-de:sgg,
zh-hakka:hak, zh-min:nan, zh-min-nan:nan, zh-xiang:hsn, zh-guoyu:cmn,
xx-bork:x-bork, xx-elmer:x-elmer, xx-hacker:x-hacker, xx-klingon:x-klingon,
xx-piglatin:x-piglatin, xx-pirate:x-pirate
)";

// Replacements of fewer than four characters are language subtags; longer
// ones are tags whose language, script and region are taken. The engine's
// canonical Hebrew is "iw" and its canonical Norwegian Bokmal is "no".
const char kLanguageAliasesText[] = R"(
x-klingon:tlh, aam:aas, adp:dz, agp:apf, ais:ami, ajp:apc, ajt:aeb, aju:jrb,
als:sq, arb:ar, asd:snz, aue:ktz, ayr:ay, ayx:nun, azj:az, baz:nvo, bcc:bal,
bcl:bik, bgm:bcg, bh:bho, bhk:fbl, bic:bir, bjd:drl, bjq:bzc, bkb:ebk,
blg:iba, btb:beb, bxk:luy, bxr:bua, ccq:rki, cjr:mom, cka:cmr, cld:syr,
cmk:xch, cmn:zh, cnr:sr_ME, coy:pij, cqu:quh, cwd:cr, daf:dnj, dap:njz,
dgo:doi, dhd:mwr, dik:din, diq:zza, dit:dif, djl:dze, dkl:aqd, drh:mn,
drr:kzk, drw:fa_AF, dud:uth, duj:dwu, dwl:dbt, ekk:et, elp:amq, emk:man,
esk:ik, fat:ak, fuc:ff, gav:dev, gaz:om, gbc:wny, gbo:grb, gfx:vaj, ggn:gvr,
ggo:esg, ggr:gtu, gio:aou, gli:kzk, gno:gon, gti:nyc, gug:gn, guv:duz,
gya:gba, hdn:hai, he:iw, hea:hmn, him:srx, hrr:jal, ibi:opa, ike:iu,
ill:ilm, ilw:gal, in:id, izi:eza, jar:jgk, jeg:oyb, ji:yi, jw:jv, kdv:zkd,
kgc:tdf, kgd:ncq, kgh:kml, kgm:plu, khk:mn, kmr:ku, knc:kr, kng:kg, knn:kok,
koj:kwv, kpp:jkm, kpv:kv, krm:bmf, ktr:dtp, kvs:gdj, kwq:yam, kxe:tvd,
kxl:kru, kzh:dgl, kzj:dtp, kzt:dtp, lak:ksp, lbk:bnc, leg:enl, lii:raq,
llo:ngt, lmm:rmx, lvs:lv, meg:cir, mgx:jbk, mhr:chm, mnk:man, mnt:wnn,
mo:ro, mof:xnt, mst:mry, mup:raj, mwd:dmw, mwj:vaj, myd:aog, myt:mry,
nad:xny, nb:no, nbf:nru, nbx:ekc, ncp:kdz, nln:azd, nlr:nrk, nns:nbr,
nnx:ngv, nom:cbr, noo:dtd, npi:ne, nts:pij, nxu:bpp, ojg:oj, ory:or,
oun:vaj, pat:kxr, pbu:ps, pcr:adx, pes:fa, plt:mg, pmc:huw, pmk:crr,
pmu:phr, pnb:lah, ppa:bfy, ppr:lcq, prp:gu, pry:prt, puz:pub, quz:qu,
rmr:emx, rmy:rom, sap:aqt, sca:hle, scc:sr, scr:hr, sgl:isk, sh:sr_Latn,
skk:oyb, smd:kmb, snb:iba, spy:kln, src:sc, sul:sgd, sum:ulw, swh:sw,
szd:umi, tdu:dtp, tgg:bjp, thc:tpo, thw:ola, thx:oyb, tid:itd, tie:ras,
tkk:twm, tl:fil, tlw:weo, tmk:tdg, tmp:tyj, tne:kak, tnf:fa_AF, tpw:tpn,
tsf:taj, ttq:tmh, tw:ak, umu:del, unp:wro, uok:ema, uzn:uz, wgw:wgb,
wit:nol, wiw:nwo, xba:cax, xia:acn, xkh:waw, xpe:kpe, xrq:dmw, xsj:suj,
xsl:den, xss:zko, ybd:rki, ydd:yi, yen:ynq, yiy:yrm, yma:lrr, ymt:mtm,
yos:zom, yuu:yug, zai:zap, zir:scv, zkb:kjh, zsm:ms, zyb:za
)";

// Written in lower case to match normalized text. Order does not matter here, since the items go
// into a hash set.
const char kVariantsText[] = R"(
1606nict, 1694acad, 1901, 1959acad, 1994, 1996, abl1943, akuapem, alalc97,
aluku, ao1990, aranes, arevela, arevmda, arkaika, asante, auvern, baku1926,
balanka, barla, basiceng, bauddha, bciav, bcizbl, biscayan, biske, blasl,
bohoric, boont, bornholm, cisaup, colb1945, cornu, creiss, dajnko, ekavsk,
emodeng, fonipa, fonkirsh, fonnapa, fonupa, fonxsamp, gallo, gascon,
grclass, grital, grmistr, hepburn, heploc, hognorsk, hsistemo, ijekavsk,
itihasa, ivanchov, jauer, jyutping, kkcor, kociewie, kscor, laukika,
lemosin, lengadoc, lipaw, ltg1929, ltg2007, luna1918, metelko, monoton,
ndyuka, nedis, newfound, nicard, njiva, nulik, osojs, oxendict, pahawh2,
pahawh3, pahawh4, pamaka, peano, petr1708, pinyin, polyton, polytoni, posix,
provenc, psaccent, psbidi, pscrack, pseudo, puter, revised, rigik, rozaj,
rumgr, saaho, scotland, scouse, simple, solba, sotav, spanglis, surmiran,
sursilv, sutsilv, synnejyl, tarask, tongyong, tunumiit, uccor, ucrcor,
ulster, unifon, vaidika, valencia, vallader, vecdruka, vivaraup, wadegile,
xsistemo
)";

// Groups separated by ";": a macrolanguage, then the languages it
// encompasses.
const char kMacrolanguagesText[] = R"(
ar, aao, abh, abv, acm, acq, acw, acx, acy, adf, aeb, aec, afb, ajp, apc,
apd, arb, arq, ars, ary, arz, auz, avl, ayh, ayl, ayn, ayp, bbz, pga, shu,
ssh;
kok, gom, knn;
lv, ltg, lvs;
sw, swc, swh;
uz, uzn, uzs;
ms, bjn, btj, bve, bvu, coa, dup, hji, jak, jax, kvb, kvr, kxd, lce, lcf,
liw, max, meo, mfa, mfb, min, mqg, msi, mui, orn, ors, pel, pse, tmw, urk,
vkk, vkt, xmm, zlm, zmi, zsm;
zh, cdo, cjy, cmn, cnp, cpx, csp, czh, czo, gan, hak, hsn, lzh, mnp, nan,
wuu, yue;
sgn, ads, aed, aen, afg, ajs, ase, asf, asp, asq, asw, bfi, bfk, bog, bqn,
bqy, bvl, bzs, cds, csc, csd, cse, csf, csg, csl, csn, csq, csr, csx, doq,
dse, dsl, dsz, ecs, ehs, esl, esn, eso, eth, fcs, fse, fsl, fss, gds, gse,
gsg, gsm, gss, gus, hab, haf, hds, hks, hos, hps, hsh, hsl, icl, iks, ils,
inl, ins, ise, isg, isr, jcs, jhs, jks, jls, jos, jsl, jus, kgi, kvk, lbs,
lgs, lls, lsb, lsc, lsg, lsl, lsn, lso, lsp, lst, lsv, lsw, lsy, lws, mdl,
mfs, mre, msd, msr, mzc, mzg, mzy, nbs, ncs, nsi, nsl, nsp, nsr, nzs, okl,
pgz, pks, prl, prz, psc, psd, psg, psl, pso, psp, psr, pys, rib, rms, rnb,
rsi, rsl, rsm, rsn, sdl, sfb, sfs, sgg, sgx, slf, sls, sqk, sqs, sqx, ssp,
ssr, svk, swl, syy, szs, tse, tsm, tsq, tss, tsy, tza, ugn, ugy, ukl, uks,
vgt, vsi, vsl, vsv, wbs, xki, xml, xms, yds, ygs, yhs, ysl, ysm, zib, zsl
)";

// The header declares these constants extern, and that gives them external linkage; without it a
// const at namespace scope would be private to this source. The 18240 bits fill exactly 285 words.
// Extra words would not compile, but missing ones would silently become zero.
const uint64_t kLanguageSubtagBitset[kLanguageSubtagBits / 64] = {
#include "i18n/identifiers/language_subtag_bitset.inc"
};

// Reads the subtag as a number in base 26. "en" is 4 * 26 + 13 = 117, and "fil" is 676 + 5 * 676 +
// 8 * 26 + 11 = 4275. Upper case, digits and other lengths give -1, so callers must test for that
// before using the result as a bit position.
int LanguageSubtagIndex(absl::string_view subtag) {
  if (subtag.size() != 2 && subtag.size() != 3) return -1;
  int digits[3] = {0, 0, 0};
  for (size_t i = 0; i < subtag.size(); ++i) {
    if (subtag[i] < 'a' || subtag[i] > 'z') return -1;
    digits[i] = subtag[i] - 'a';
  }
  if (subtag.size() == 2) return digits[0] * 26 + digits[1];
  // The first 676 places, 26 * 26, belong to the two-letter subtags, so the two lengths never
  // share an index.
  const int index = 676 + digits[0] * 676 + digits[1] * 26 + digits[2];
  // The bitset ends after zzn, so the twelve subtags from zzo to zzz have no bit and must not be
  // looked up.
  return index < kLanguageSubtagBits ? index : -1;
}

namespace {

// Returns views into the text, which must outlive them. For "a, b" the comma closes "a", the blank
// closes an empty item that is dropped, and the end of the text closes "b".
std::vector<absl::string_view> SplitItems(absl::string_view text,
                                          absl::string_view separators) {
  std::vector<absl::string_view> items;
  size_t start = 0;
  // Runs one step past the last character so that an item not followed by a separator is still
  // closed.
  for (size_t i = 0; i <= text.size(); ++i) {
    // The end test has to come first, because it keeps text[i] from being read at text.size().
    if (i == text.size() || separators.find(text[i]) != absl::string_view::npos) {
      if (i > start) items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return items;
}

// The line break is needed because the raw strings above start with one and wrap over several
// lines. The colon is left out so that key:value stays one item.
constexpr char kItemSeparators[] = ", \n";

#include "i18n/identifiers/bcp47_keyword_types.inc"

// Hyphens sort below letters and digits, so "islamic" comes before "islamic-civil", and both
// before "iso8601". A type with several subtags is one item and is compared whole.
constexpr const char* kBcp47KeyCaTypes[] = {
    "buddhist", "chinese", "coptic", "dangi", "ethiopic", "hebrew", "indian",
    "islamic", "islamic-civil", "islamic-rgsa", "islamic-tbla",
    "islamic-umalqura", "iso8601", "japanese", "persian", "roc",
};
// Replacements such as gregory need not be in the type list, so a replaced value should not be
// checked against that list again.
constexpr Bcp47TypeAlias kBcp47KeyCaAliases[] = {
    {"ethiopic-amete-alem", "ethioaa"},
    {"gregorian", "gregory"},
    {"islamic-civil", "islamicc"},
};
constexpr const char* kBcp47KeyCfTypes[] = {"account", "standard"};
constexpr const char* kBcp47KeyKaTypes[] = {"shifted"};
constexpr Bcp47TypeAlias kBcp47KeyKaAliases[] = {{"non-ignorable", "noignore"}};
// Boolean keywords: "yes" means true, written as no value.
constexpr Bcp47TypeAlias kBcp47BooleanAliases[] = {{"no", "false"}, {"yes", ""}};
constexpr const char* kBcp47KeyKfTypes[] = {"lower", "upper"};
// Unlike the boolean keywords this one has no "yes", since its other values are the listed lower
// and upper.
constexpr Bcp47TypeAlias kBcp47KeyKfAliases[] = {{"no", "false"}};
constexpr const char* kBcp47KeyCoTypes[] = {
    "big5han", "compat", "direct", "ducet", "emoji", "eor", "phonetic",
    "pinyin", "reformed", "search", "searchjl", "standard", "stroke",
    "unihan", "zhuyin",
};
// A subtag holds at most eight characters, so longer legacy names need a shorter form: phonebook
// has nine letters and becomes phonebk.
constexpr Bcp47TypeAlias kBcp47KeyCoAliases[] = {
    {"dictionary", "dict"},
    {"gb2312han", "gb2312"},
    {"phonebook", "phonebk"},
    {"traditional", "trad"},
};
// Holds group names only. Script codes and "others" are not listed, although the parser test
// accepts latn-digit-others, so this list alone does not decide which values are legal.
constexpr const char* kBcp47KeyKrTypes[] = {"currency", "digit", "punct",
                                            "space", "symbol"};
// Both spellings, quarternary and quaternary, lead to level4. In sorted order the one with the
// extra r comes first.
constexpr Bcp47TypeAlias kBcp47KeyKsAliases[] = {
    {"identical", "identic"},  {"primary", "level1"},
    {"quarternary", "level4"}, {"quaternary", "level4"},
    {"secondary", "level2"},   {"tertiary", "level3"},
};
constexpr const char* kBcp47KeyFwTypes[] = {"fri", "mon", "sat", "sun",
                                            "thu", "tue", "wed"};
constexpr const char* kBcp47KeyHcTypes[] = {"h11", "h12", "h23", "h24"};
constexpr const char* kBcp47KeyKvTypes[] = {"currency", "punct", "space",
                                            "symbol"};
constexpr const char* kBcp47KeyMsTypes[] = {"metric", "ussystem"};
constexpr Bcp47TypeAlias kBcp47KeyMsAliases[] = {{"imperial", "uksystem"}};
constexpr const char* kBcp47KeyMuTypes[] = {"celsius", "fahrenhe", "kelvin"};
constexpr Bcp47TypeAlias kBcp47KeyNuAliases[] = {{"traditional", "traditio"}};
constexpr const char* kBcp47KeyTzTypes[] = {
    "aqams", "aukns", "caffs", "camtr", "canpg", "capnt",
    "cathu", "cayzf", "cnckg", "cnhrb", "cnkhg", "gaza",
    "mxstis", "uaozh", "uauzh", "umjon", "usnavajo",
};
// Entries that map a name to itself, such as gmt and utc, are needed because those names are not
// in the type list. "roc" gives twtpe here and is a calendar type above; the two do not clash,
// because each lookup stays within one keyword.
constexpr Bcp47TypeAlias kBcp47KeyTzAliases[] = {
    {"cst6cdt", "cst6cdt"},
    {"cuba", "cuhav"},
    {"egypt", "egcai"},
    {"eire", "iedub"},
    {"est", "utcw05"},
    {"est5edt", "est5edt"},
    {"gb", "gblon"},
    {"gb-eire", "gblon"},
    {"gmt", "gmt"},
    {"gmt-0", "gmt"},
    {"gmt0", "gmt"},
    {"greenwich", "gmt"},
    {"hongkong", "hkhkg"},
    {"hst", "utcw10"},
    {"iceland", "isrey"},
    {"iran", "irthr"},
    {"israel", "jeruslm"},
    {"jamaica", "jmkin"},
    {"japan", "jptyo"},
    {"kwajalein", "mhkwa"},
    {"libya", "lytip"},
    {"mst", "utcw07"},
    {"mst7mdt", "mst7mdt"},
    {"navajo", "usden"},
    {"nz", "nzakl"},
    {"nz-chat", "nzcht"},
    {"poland", "plwaw"},
    {"portugal", "ptlis"},
    {"prc", "cnsha"},
    {"pst8pdt", "pst8pdt"},
    {"roc", "twtpe"},
    {"rok", "krsel"},
    {"singapore", "sgsin"},
    {"turkey", "trist"},
    {"uct", "utc"},
    {"universal", "utc"},
    {"utc", "utc"},
    {"w-su", "rumow"},
    {"zulu", "utc"},
};

// Takes the length from the array type, so a span cannot disagree with its table when items are
// added. The arrays have static storage, so the spans stay valid for the whole program.
template <typename T, size_t N>
constexpr absl::Span<const T> S(const T (&array)[N]) {
  return absl::Span<const T>(array, N);
}

// Rows are ordered by the first column for FindBcp47Keyword. Empty braces mean that the matching
// lookup finds nothing: a boolean keyword has only its "no" and "yes" aliases, and variabletop has
// neither types nor aliases, so its values have to be checked without these tables.
const Bcp47KeywordEntry kBcp47KeywordMap[] = {
    {"calendar", "ca", S(kBcp47KeyCaTypes), S(kBcp47KeyCaAliases)},
    {"cf", "cf", S(kBcp47KeyCfTypes), {}},
    {"colalternate", "ka", S(kBcp47KeyKaTypes), S(kBcp47KeyKaAliases)},
    {"colbackwards", "kb", {}, S(kBcp47BooleanAliases)},
    {"colcasefirst", "kf", S(kBcp47KeyKfTypes), S(kBcp47KeyKfAliases)},
    {"colcaselevel", "kc", {}, S(kBcp47BooleanAliases)},
    {"colhiraganaquaternary", "kh", {}, S(kBcp47BooleanAliases)},
    {"collation", "co", S(kBcp47KeyCoTypes), S(kBcp47KeyCoAliases)},
    {"colnormalization", "kk", {}, S(kBcp47BooleanAliases)},
    {"colnumeric", "kn", {}, S(kBcp47BooleanAliases)},
    {"colreorder", "kr", S(kBcp47KeyKrTypes), {}},
    {"colstrength", "ks", {}, S(kBcp47KeyKsAliases)},
    {"currency", "cu", S(kBcp47KeyCuTypes), {}},
    {"fw", "fw", S(kBcp47KeyFwTypes), {}},
    {"hours", "hc", S(kBcp47KeyHcTypes), {}},
    {"kv", "kv", S(kBcp47KeyKvTypes), {}},
    {"measure", "ms", S(kBcp47KeyMsTypes), S(kBcp47KeyMsAliases)},
    {"mu", "mu", S(kBcp47KeyMuTypes), {}},
    {"numbers", "nu", S(kBcp47KeyNuTypes), S(kBcp47KeyNuAliases)},
    {"timezone", "tz", S(kBcp47KeyTzTypes), S(kBcp47KeyTzAliases)},
    {"variabletop", "vt", {}, {}},
};

// Compares the characters, not the pointers. The parameter order, table item first and searched
// text second, is the one std::lower_bound requires.
bool LessText(const char* a, absl::string_view b) {
  return absl::string_view(a) < b;
}

}  // namespace

StringSet ParseSetText(absl::string_view text) {
  StringSet result;
  for (absl::string_view item : SplitItems(text, kItemSeparators)) {
    result.emplace(item);
  }
  return result;
}

// Blanks must not stand next to the colon: "a: b" splits into "a:" and "b", which stores an empty
// value for "a" and drops "b".
StringMap ParseMapText(absl::string_view text) {
  StringMap result;
  for (absl::string_view item : SplitItems(text, kItemSeparators)) {
    const size_t colon = item.find(':');
    if (colon == absl::string_view::npos) continue;
    // emplace leaves an existing key alone, which is why the earlier of two equal keys stays.
    result.emplace(std::string(item.substr(0, colon)),
                   std::string(item.substr(colon + 1)));
  }
  return result;
}

// Splits twice, first into groups and then into items, so "ar, aao, abh; lv, ltg" gives ar with
// two members and lv with one. The key is not added to its own members.
MacrolanguageMap ParseMacrolanguageText(absl::string_view text) {
  MacrolanguageMap result;
  for (absl::string_view group : SplitItems(text, ";")) {
    std::vector<absl::string_view> items = SplitItems(group, kItemSeparators);
    // A group of only blanks or line breaks, as after a trailing semicolon, has no items, and
    // items[0] below would be out of range.
    if (items.empty()) continue;
    // A macrolanguage that appears in two groups gets the members of both. The reference is used
    // only before the next insertion, which could move the sets of a flat_hash_map.
    StringSet& members = result[std::string(items[0])];
    for (size_t i = 1; i < items.size(); ++i) members.emplace(items[i]);
  }
  return result;
}

absl::Span<const Bcp47KeywordEntry> Bcp47KeywordMap() {
  return S(kBcp47KeywordMap);
}

// The search stops at the first key that is not smaller, which may be a different key. "colour"
// stops at "colreorder", and the comparison afterwards turns that into null.
const Bcp47KeywordEntry* FindBcp47Keyword(absl::string_view legacy_key) {
  const auto* begin = std::begin(kBcp47KeywordMap);
  const auto* end = std::end(kBcp47KeywordMap);
  const auto* found = std::lower_bound(
      begin, end, legacy_key,
      [](const Bcp47KeywordEntry& entry, absl::string_view key) {
        return absl::string_view(entry.legacy_key) < key;
      });
  // The end test comes first, because a key greater than all others leaves nothing to dereference.
  if (found == end || absl::string_view(found->legacy_key) != legacy_key) {
    return nullptr;
  }
  return found;
}

// An entry without types refuses everything, since begin and end are then equal. Values that exist
// only as aliases, such as gregorian, are refused too.
bool IsAllowedBcp47Type(const Bcp47KeywordEntry& entry,
                        absl::string_view type) {
  auto found = std::lower_bound(entry.types.begin(), entry.types.end(), type,
                                LessText);
  return found != entry.types.end() && absl::string_view(*found) == type;
}

// Null and an empty replacement mean different things: "yes" for a boolean keyword returns an
// alias whose BCP 47 type is empty. Callers must test the pointer, not the text. The result points
// into the constant table and is not to be freed.
const Bcp47TypeAlias* FindBcp47TypeAlias(const Bcp47KeywordEntry& entry,
                                         absl::string_view legacy_type) {
  auto found = std::lower_bound(
      entry.type_aliases.begin(), entry.type_aliases.end(), legacy_type,
      [](const Bcp47TypeAlias& alias, absl::string_view type) {
        return absl::string_view(alias.legacy_type) < type;
      });
  if (found == entry.type_aliases.end() ||
      absl::string_view(found->legacy_type) != legacy_type) {
    return nullptr;
  }
  return &*found;
}

}  // namespace tag_tables
}  // namespace i18n_identifiers
