#include "nlp/preproc/upp2/utilities.h"

#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

#include "nlp/preproc/upp2/icann_suffix_data.inc"
#include "nlp/preproc/upp2/script_backmap_data.inc"

// ------------------------------------------------------------------ URLs

constexpr size_t kMaxUrlLength = 2048;
constexpr size_t kMaxAddressLength = 320;

struct Scheme {
  absl::string_view prefix;
  bool is_app_link;
};
constexpr Scheme kSchemes[] = {
    {"http://", false},
    {"https://", false},
    {"ftp://", false},
    {"velorin-app://", true},
    {"ios-app://", true},
};

// Row: first letter of a country-code domain; column: its second letter. A
// space is "not valid"; the letter case of the other cells is not consulted.
constexpr char kValidCountryTlds[26][27] = {
    "  cdefg i  lmno qrsTu wx z",  // a
    "ab dEfghij  mno  rst vw yz",  // b
    "A cd fgHi klmno  r  uvwxyz",  // c
    "    E    jK m o          z",  // d
    "  c e gh         rStu     ",  // e
    "        Ijk m o  R        ",  // f
    "ab defghi  lmn pqrstu w y ",  // g
    "          k mn   r tu     ",  // h
    "   de      lmno qrsT      ",  // i
    "    e       m oP          ",  // j
    "    e ghi   mn p r    w yz",  // k
    "abc     i k      rstuv  y ",  // l
    "a cde gh  klmnopqrstuvwxyz",  // m
    "a c efg i  L  op r  u    z",  // n
    "            m             ",  // o
    "a   efgh  klmn   rst  w y ",  // p
    "a                         ",  // q
    "    e         o   s u w   ",  // r
    "abcdE ghijklmno  r tuv xyz",  // s
    "  cd fgh jklmnop r t vw  z",  // t
    "a     g   k m     s     yz",  // u
    "a c e g i    n      u     ",  // v
    "     f            s       ",  // w
    "                          ",  // x
    "    e              tu     ",  // y
    "a           m         w   ",  // z
};

// Accepted although the suffix list lacks them (with their dot).
constexpr absl::string_view kExtraTlds[] = {".nsa", ".nato", ".xn--mgbpl2fh",
                                            ".xn--mgbai9azgqp6j"};

// The members are views into kIcannSuffixData, so the lines are not copied and the text must
// outlive the set. Lookup is exact and case-sensitive over whole lines.
const absl::flat_hash_set<absl::string_view>& TldSet() {
  // Every line of the text, empty ones included, so "" is a member.
  static const auto* const kSet = new absl::flat_hash_set<absl::string_view>(
      absl::StrSplit(absl::string_view(kIcannSuffixData), '\n'));
  return *kSet;
}

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// ---------------------------------------------------------- parser kit
//
// A rule matches a prefix of its input and gives its length, or -1. Choice
// is ordered and never revisited; repetition is greedy and gives nothing
// back; a failed sequence leaves the position where it began.

class Parser {
 public:
  virtual ~Parser() = default;
  virtual int Match(const unsigned char* p, int len) const = 0;
};

using Rule = std::shared_ptr<const Parser>;

class ChsetParser : public Parser {
 public:
  explicit ChsetParser(std::array<bool, 256> set) : set_(set) {}
  int Match(const unsigned char* p, int len) const override {
    return len > 0 && set_[*p] ? 1 : -1;
  }

 private:
  std::array<bool, 256> set_;
};

class StrlitParser : public Parser {
 public:
  explicit StrlitParser(std::string text) : text_(std::move(text)) {}
  int Match(const unsigned char* p, int len) const override {
    const int n = static_cast<int>(text_.size());
    if (len < n) return -1;
    return text_.compare(0, n, reinterpret_cast<const char*>(p), n) == 0 ? n
                                                                         : -1;
  }

 private:
  std::string text_;
};

// Each part starts where the one before it stopped. Parts that already matched are not retried
// shorter when a later one fails, so a greedy part must not swallow what its successor needs.
class Sequence : public Parser {
 public:
  explicit Sequence(std::vector<Rule> parts) : parts_(std::move(parts)) {}
  int Match(const unsigned char* p, int len) const override {
    int pos = 0;
    for (const Rule& part : parts_) {
      const int n = part->Match(p + pos, len - pos);
      if (n < 0) return -1;
      pos += n;
    }
    return pos;
  }

 private:
  std::vector<Rule> parts_;
};

// The first choice that matches wins even if a later one would match more, so a choice that begins
// another has to come after it, and one that can match empty has to come last.
class Alternative : public Parser {
 public:
  explicit Alternative(std::vector<Rule> choices)
      : choices_(std::move(choices)) {}
  int Match(const unsigned char* p, int len) const override {
    for (const Rule& choice : choices_) {
      const int n = choice->Match(p, len);
      if (n >= 0) return n;
    }
    return -1;
  }

 private:
  std::vector<Rule> choices_;
};

class OptionalParser : public Parser {
 public:
  explicit OptionalParser(Rule part) : part_(std::move(part)) {}
  int Match(const unsigned char* p, int len) const override {
    const int n = part_->Match(p, len);
    return n < 0 ? 0 : n;
  }

 private:
  Rule part_;
};

class LoopParser : public Parser {
 public:
  // max < 0: unbounded.
  LoopParser(Rule part, int min, int max)
      : part_(std::move(part)), min_(min), max_(max) {}
  int Match(const unsigned char* p, int len) const override {
    int pos = 0;
    int count = 0;
    while (max_ < 0 || count < max_) {
      const int n = part_->Match(p + pos, len - pos);
      // An empty match would repeat for ever; none of the rules has one.
      if (n <= 0) break;
      pos += n;
      ++count;
    }
    return count < min_ ? -1 : pos;
  }

 private:
  Rule part_;
  int min_;
  int max_;
};

// A byte set written like "a-zA-Z0-9": "x-y" is an inclusive range, a '-'
// at the end is a literal hyphen.
std::array<bool, 256> CharSet(absl::string_view spec) {
  std::array<bool, 256> set{};
  for (size_t i = 0; i < spec.size(); ++i) {
    const unsigned char first = spec[i];
    // A range needs a character on both sides of the '-'. In "~-" at the end of a spec, i + 2
    // equals the size, so '~' and '-' are each set as themselves.
    if (i + 2 < spec.size() && spec[i + 1] == '-') {
      const unsigned char last = spec[i + 2];
      CHECK_LE(first, last) << "reversed range in '" << spec << "'";
      // c is an int because an unsigned char could not pass 255, and a range ending there would
      // loop for ever.
      for (int c = first; c <= last; ++c) set[c] = true;
      i += 2;
    } else {
      set[first] = true;
    }
  }
  return set;
}

std::array<bool, 256> ByteRanges(
    std::initializer_list<std::pair<int, int>> ranges) {
  std::array<bool, 256> set{};
  for (const auto& range : ranges) {
    for (int c = range.first; c <= range.second; ++c) set[c] = true;
  }
  return set;
}

Rule Chset(std::array<bool, 256> set) {
  return std::make_shared<ChsetParser>(set);
}
Rule Lit(std::string text) {
  return std::make_shared<StrlitParser>(std::move(text));
}
Rule Seq(std::vector<Rule> parts) {
  return std::make_shared<Sequence>(std::move(parts));
}
Rule Alt(std::vector<Rule> choices) {
  return std::make_shared<Alternative>(std::move(choices));
}
Rule Opt(Rule part) { return std::make_shared<OptionalParser>(std::move(part)); }
Rule ZeroOrMore(Rule part) {
  return std::make_shared<LoopParser>(std::move(part), 0, -1);
}
Rule OneOrMore(Rule part) {
  return std::make_shared<LoopParser>(std::move(part), 1, -1);
}

struct AddressGrammar {
  Rule addr_spec;
  Rule name_addr;
  Rule group;
  Rule angle_addr;
};

// Rules are built from the leaves up, because each Rule is copied into the ones that use it. These
// shared pointers keep the small rules alive after the function returns.
AddressGrammar BuildAddressGrammar() {
  const Rule alnum = Chset(CharSet("a-zA-Z0-9"));

  const Rule utf8 = Chset(ByteRanges({{127, 255}}));
  const Rule no_ws_ctrl =
      Chset(ByteRanges({{1, 8}, {11, 11}, {12, 12}, {14, 31}, {127, 127}}));
  const Rule ws = Chset(CharSet(" \t"));
  // The two-byte form must come first. With "\r" ahead of it, "\r\n" followed by a space would
  // match only the "\r", and fws would then meet "\n" where it needs a blank.
  const Rule crlf = Alt({Lit("\r\n"), Lit("\r"), Lit("\n")});
  // A line break counts only when a blank follows it. For two plain spaces the optional part
  // consumes them, finds no line end, fails and gives the position back, so OneOrMore(ws) can take
  // them.
  const Rule fws = Seq({Opt(Seq({ZeroOrMore(ws), crlf})), OneOrMore(ws)});
  const Rule quoted_pair = Seq({Lit("\\"), Chset(ByteRanges({{1, 255}}))});
  // Leaves out 40, 41 and 92, the parentheses and the backslash, so that a comment's text cannot
  // run over its closing ")" or eat an escape.
  const Rule ctext = Alt(
      {no_ws_ctrl, Chset(ByteRanges({{33, 39}, {42, 91}, {93, 126}})), utf8});

  // Comments nest at most four deep.
  auto comment_of = [&](const Rule& content) {
    return Seq({Lit("("), ZeroOrMore(Seq({Opt(fws), content})), Opt(fws),
                Lit(")")});
  };
  // Level 3 is the innermost and has no nested comment, which ends the nesting: "((((c))))a@b"
  // uses all four levels, while a fifth "(" matches nothing in ccontent3.
  const Rule ccontent3 = Alt({ctext, quoted_pair});
  const Rule comments3 = comment_of(ccontent3);
  const Rule ccontent2 = Alt({ctext, quoted_pair, comments3});
  const Rule comments2 = comment_of(ccontent2);
  const Rule ccontent1 = Alt({ctext, quoted_pair, comments2});
  const Rule comments1 = comment_of(ccontent1);
  const Rule ccontent = Alt({ctext, quoted_pair, comments1});
  const Rule comment = comment_of(ccontent);
  const Rule cfws = Seq({ZeroOrMore(Seq({Opt(fws), comment})), Opt(fws)});

  const Rule quote = Lit("\"");
  const Rule qtext = Alt(
      {no_ws_ctrl, Chset(ByteRanges({{33, 33}, {35, 91}, {93, 126}})), utf8});
  const Rule qcontent = Alt({qtext, quoted_pair});
  const Rule quote_txt =
      Seq({quote, ZeroOrMore(Seq({Opt(fws), qcontent})), Opt(fws), quote});
  const Rule utf8_qcontent = Alt({qtext, quoted_pair});
  const Rule utf8_qinner =
      Seq({ZeroOrMore(Seq({Opt(fws), utf8_qcontent})), Opt(fws)});

  const Rule atext = Alt({alnum, Chset(CharSet("!#$%&'*+/=?^_`{|}~-")), utf8});
  // Every dot needs an atom on both sides. In "a..b@c" the loop stops after "a", and the sequence
  // that wants "@" then sees "." and fails.
  const Rule dot_atom_txt =
      Seq({OneOrMore(atext), ZeroOrMore(Seq({Lit("."), OneOrMore(atext)}))});
  const Rule utf8_atext = Alt({atext, utf8});
  // Has no dot, unlike dot_atom_txt, so a display name such as J. Doe must be quoted. The trailing
  // cfws takes the blank between two words, which lets utf8_phrase loop over "John Doe ".
  const Rule utf8_atom = Seq({Opt(cfws), OneOrMore(utf8_atext), Opt(cfws)});
  const Rule utf8_quoted_str =
      Seq({Opt(cfws), quote, utf8_qinner, quote, Opt(cfws)});
  const Rule utf8_word = Alt({utf8_atom, utf8_quoted_str});
  const Rule utf8_phrase = OneOrMore(utf8_word);

  const Rule dtext = Alt(
      {no_ws_ctrl, Chset(ByteRanges({{33, 90}, {94, 126}})), utf8});
  const Rule dcontent = Alt({dtext, quoted_pair});
  const Rule domain_lit_txt = Seq(
      {Lit("["), ZeroOrMore(Seq({Opt(fws), dcontent})), Opt(fws), Lit("]")});
  const Rule domain_lit = Seq({Opt(cfws), domain_lit_txt, Opt(cfws)});
  const Rule d_dot_atom = Seq({Opt(cfws), dot_atom_txt, Opt(cfws)});
  const Rule domain = Alt({d_dot_atom, domain_lit});
  const Rule a_dot_atom = Seq({Opt(cfws), dot_atom_txt, Opt(cfws)});
  const Rule a_quoted_str = Seq({Opt(cfws), quote_txt, Opt(cfws)});
  const Rule local_part = Alt({a_dot_atom, a_quoted_str});

  AddressGrammar grammar;
  grammar.addr_spec = Seq({local_part, Lit("@"), domain});
  const Rule sep = Lit(",");
  const Rule display_name = utf8_phrase;
  grammar.angle_addr =
      Seq({Opt(cfws), Lit("<"), grammar.addr_spec, Lit(">"), Opt(cfws)});
  grammar.name_addr = Seq({Opt(display_name), grammar.angle_addr});
  const Rule mailbox = Alt({grammar.name_addr, grammar.addr_spec});
  const Rule mailbox_list = Seq({mailbox, ZeroOrMore(Seq({sep, mailbox}))});
  // mailbox_list has to be tried first. Opt(cfws) succeeds on anything, so ahead of it the rule
  // would take only the blank in "team: a@b;" and then miss the ";".
  grammar.group = Seq({utf8_phrase, Lit(":"), Alt({mailbox_list, Opt(cfws)}),
                       Lit(";")});
  return grammar;
}

const AddressGrammar& Grammar() {
  static const AddressGrammar* const kGrammar =
      new AddressGrammar(BuildAddressGrammar());
  return *kGrammar;
}

}  // namespace

// Only 0x20 counts; a tab gives false. A length of 0 gives true without reading text.
bool EmptyOrSpaceOnly(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

bool UPP2Utilities::IsListedTld(absl::string_view tld) {
  return TldSet().contains(tld);
}

bool UPP2Utilities::IsCountryTld(char first, char second) {
  // Must precede the index arithmetic: both characters become indices into a table of 26 rows, and
  // a digit or a byte above 127 would fall outside it.
  if (!absl::ascii_isalpha(first) || !absl::ascii_isalpha(second)) {
    return false;
  }
  const int row = absl::ascii_tolower(first) - 'a';
  const int column = absl::ascii_tolower(second) - 'a';
  return kValidCountryTlds[row][column] != ' ';
}

bool UPP2Utilities::IsRawIP(const char* host, int host_length, int last_dot) {
  if (host_length > 15 || last_dot < 0 || last_dot >= host_length) {
    return false;
  }
  if (last_dot + 1 == host_length) return false;
  for (int i = last_dot + 1; i < host_length; ++i) {
    if (!absl::ascii_isdigit(host[i]) && host[i] != '-') return false;
  }
  int dots = 0;
  for (int i = 0; i < host_length; ++i) {
    if (host[i] == '.') {
      ++dots;
    } else if (!absl::ascii_isdigit(host[i])) {
      return false;
    }
  }
  return dots == 3;
}

bool UPP2Utilities::IsValidAbsoluteUrlStr(absl::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '/') return true;
  if (text.size() >= 3 &&
      (absl::StartsWith(text, "../") || absl::StartsWith(text, "./"))) {
    return true;
  }
  if (text == "./") return true;

  absl::string_view rest = text;
  while (!rest.empty() && IsAsciiSpace(rest.front())) rest.remove_prefix(1);

  const Scheme* scheme = nullptr;
  for (const Scheme& candidate : kSchemes) {
    if (absl::StartsWithIgnoreCase(rest, candidate.prefix)) {
      scheme = &candidate;
      break;
    }
  }
  if (scheme == nullptr) return false;
  rest.remove_prefix(scheme->prefix.size());
  if (absl::StartsWith(rest, "//")) rest.remove_prefix(2);
  while (!rest.empty() && IsAsciiSpace(rest.back())) rest.remove_suffix(1);
  if (rest.size() < 4 || absl::StrContains(rest, ' ')) return false;

  // The authority ends at the first '/' or '?'. With neither, authority_end stays npos and substr
  // takes everything. A '#' does not end it, so "ex#ample.com" is one host and fails the character
  // check.
  size_t authority_end = rest.find('/');
  const size_t question = rest.find('?');
  if (question < authority_end) authority_end = question;
  const absl::string_view authority = rest.substr(0, authority_end);

  // Bracketed hosts are handled before the port is cut off, because their own colons would end the
  // host too early. "[::1]:8080" gives the inside "::1" with two colons and passes.
  if (absl::StartsWith(authority, "[")) {
    const size_t close = authority.find(']');
    if (close == absl::string_view::npos) return false;
    const absl::string_view inside = authority.substr(1, close - 1);
    if (inside.empty()) return false;
    int colons = 0;
    for (char c : inside) {
      if (c == ':') {
        ++colons;
      } else if (!absl::ascii_isxdigit(c) && c != '.') {
        return false;
      }
    }
    return colons >= 2 && colons <= 8;
  }

  const absl::string_view host = authority.substr(0, authority.find(':'));
  if (scheme->is_app_link) return !host.empty();
  if (host.empty() || !absl::StrContains(host, '.') || host.front() == '.') {
    return false;
  }
  const size_t last_dot = host.rfind('.');
  // Empty for a host that ends in a dot. "word." still passes, because the suffix set holds the
  // empty string.
  const absl::string_view tld = host.substr(last_dot + 1);
  const int host_length = static_cast<int>(host.size());
  const bool raw_ip =
      IsRawIP(host.data(), host_length, static_cast<int>(last_dot));
  const bool two_letters = tld.size() == 2 && absl::ascii_isalpha(tld[0]) &&
                           absl::ascii_isalpha(tld[1]);
  // Two-letter endings skip the suffix list and are settled by IsCountryTld in the last line;
  // "example.zz" gets that far before it fails.
  if (!two_letters && !raw_ip) {
    const std::string lower = absl::AsciiStrToLower(tld);
    if (!IsListedTld(lower)) {
      bool extra = false;
      for (absl::string_view domain : kExtraTlds) {
        if (absl::EqualsIgnoreCase(domain.substr(1), tld)) extra = true;
      }
      if (!extra) return false;
    }
  }
  // Has to run before the raw_ip return below: IsRawIP accepts "1..2.3", which has three dots and
  // otherwise only digits.
  if (absl::StrContains(host, "..")) return false;
  for (char c : host) {
    if (!absl::ascii_isalnum(c) && c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  if (tld.size() != 2 || raw_ip) return true;
  return IsCountryTld(tld[0], tld[1]);
}

bool UPP2Utilities::IsValidUrl(absl::string_view text) {
  if (text.size() > kMaxUrlLength) return false;
  if (IsValidAbsoluteUrlStr(text)) return true;
  static const std::string* const kHttp = new std::string("http://");
  return IsValidAbsoluteUrlStr(*kHttp + std::string(text));
}

int UPP2Utilities::Validate(absl::string_view text, int selector) {
  const AddressGrammar& grammar = Grammar();
  const Parser* rule = nullptr;
  switch (selector) {
    case 1: rule = grammar.addr_spec.get(); break;
    case 2: rule = grammar.name_addr.get(); break;
    case 3: rule = grammar.group.get(); break;
    case 4: rule = grammar.angle_addr.get(); break;
    default: return -1;
  }
  return rule->Match(reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<int>(text.size()));
}

bool UPP2Utilities::IsValidAddress(absl::string_view text) {
  if (text.size() > kMaxAddressLength) return false;
  for (int selector : {3, 1, 2, 4}) {
    const int matched = Validate(text, selector);
    // The first rule that matches settles the answer; a short match is not followed by the next
    // selector. "a@b x" ends at selector 1 with 4 of 5 bytes and is refused.
    if (matched >= 0) return matched == static_cast<int>(text.size());
  }
  return false;
}

std::vector<UPP2Utilities::ScriptRange> UPP2Utilities::GetScriptBackMap() {
  std::vector<ScriptRange> ranges;
  for (absl::string_view line :
       absl::StrSplit(absl::string_view(kScriptBackMapData), '\n')) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<absl::string_view> fields =
        absl::StrSplit(line, '\t', absl::SkipEmpty());
    CHECK_EQ(fields.size(), 3u) << "Could not parse '" << line << "'";
    const std::vector<absl::string_view> range =
        absl::StrSplit(fields[0], absl::MaxSplits("..", 1));
    uint32_t first = 0;
    uint32_t last = 0;
    CHECK(absl::SimpleHexAtoi(range[0], &first))
        << "Could not parse range: " << fields[0];
    if (range.size() < 2 || range[1].empty()) {
      last = first;
    } else {
      CHECK(absl::SimpleHexAtoi(range[1], &last))
          << "Could not parse range: " << fields[0];
    }
    if (first > last) continue;  // names no code point
    // The field is a view into the data text with no NUL directly behind it, so a std::string copy
    // supplies one. The temporary lives until the call has returned.
    const UnicodeScript script = UnicodeScriptFromName(std::string(fields[1]).c_str());
    ranges.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last), script});
    // Guards the whole loop, which visits every code point of the range, so that the loop is
    // skipped below log level 4.
    if (VLOG_IS_ON(4)) {
      for (uint32_t c = first; c <= last; ++c) {
        char buffer[64];
        snprintf(buffer, sizeof(buffer), "%04x\t%s\n", c,
                 UnicodeScriptName(script));
        VLOG(4) << buffer;
      }
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const ScriptRange& a, const ScriptRange& b) { return a.first < b.first; });
  // After sorting, comparing neighbours is enough: each range has first <= last, so starting
  // beyond the previous end means starting beyond all earlier ones.
  for (size_t i = 1; i < ranges.size(); ++i) {
    CHECK_GT(ranges[i].first, ranges[i - 1].last) << "duplicate key: " << ranges[i].first;
  }
  return ranges;
}

}  // namespace universal_preprocessor
}  // namespace nlp
