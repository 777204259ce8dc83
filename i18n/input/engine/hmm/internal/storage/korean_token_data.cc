/*
 * Builds Korean syllables from text typed one input at a time and packs the result into a 64-bit
 * token id and an encoded string. PushInput sends the text to the handler for its jamo type; the
 * handlers fill or combine the index fields through PushJamo and start over with Reset when a jamo
 * does not fit. The getters read those fields, with single_index_ taking precedence over the
 * syllable indexes. The static functions work from an id alone and rebuild the indexes and strings
 * from its bits.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"

#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {

namespace {

using KDU = KoreanDataUtils;

constexpr uint64_t kSingleBit = 1;
// The index of a single-jamo id sits at bits 1 to 16 and so overlaps the tail, vowel and lead
// fields. Bit 0 has to be tested before any of those fields is trusted.
constexpr uint64_t kSingleMask = uint64_t{0xFFFF} << 1;
constexpr uint64_t kCategoryBits = token_utils::kCategoryMask << token_utils::kCategoryShift;
constexpr char kSpecialVowel[] = "\u1173";

// A category wider than the mask loses its upper bits here instead of spilling into other bits of
// the id.
uint64_t CategoryBits(int32_t category) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(category)) & token_utils::kCategoryMask)
         << token_utils::kCategoryShift;
}

// Lead 1, vowel 1 and tail 4 give 1 << 11 | 1 << 6 | 4 << 1 = 2120. An index above 31 would lose
// its high bits, which is one reason PushInputJamo turns finals above KDU::kMaxTailIndex into a
// single jamo.
uint64_t SyllableBits(uint64_t lead, uint64_t vowel, uint64_t tail) {
  return ((lead & KoreanTokenData::kLeadIndexMast) << KoreanTokenData::kLeadIndexOffset) |
         ((vowel & KoreanTokenData::kVowelIndexMast) << KoreanTokenData::kVowelIndexOffset) |
         ((tail & KoreanTokenData::kTailIndexMast) << KoreanTokenData::kTailIndexOffset);
}

uint16_t LeadOf(uint64_t id) {
  return static_cast<uint16_t>((id >> KoreanTokenData::kLeadIndexOffset) &
                               KoreanTokenData::kLeadIndexMast);
}
uint16_t VowelOf(uint64_t id) {
  return static_cast<uint16_t>((id >> KoreanTokenData::kVowelIndexOffset) &
                               KoreanTokenData::kVowelIndexMast);
}
uint16_t TailOf(uint64_t id) {
  return static_cast<uint16_t>((id >> KoreanTokenData::kTailIndexOffset) &
                               KoreanTokenData::kTailIndexMast);
}

}  // namespace

KoreanTokenData::KoreanTokenData(int32_t category) : category_(category) {}

KoreanTokenData::KoreanTokenData(const KoreanJamoCombiner* lead_combiner,
                                 const KoreanJamoCombiner* vowel_combiner,
                                 const KoreanJamoCombiner* tail_combiner, int32_t category,
                                 KoreanInputMode mode)
    : lead_combiner_(lead_combiner),
      vowel_combiner_(vowel_combiner),
      tail_combiner_(tail_combiner),
      category_(category),
      input_mode_(mode) {}

// Holds decoded indexes without inputs or combiners, so the path getters return false on such an
// object.
KoreanTokenData::KoreanTokenData(int32_t category, uint16_t lead, uint16_t vowel, uint16_t tail,
                                 uint16_t next_lead, uint16_t single)
    : lead_index_(lead),
      vowel_index_(vowel),
      tail_index_(tail),
      next_lead_index_(next_lead),
      single_index_(single),
      category_(category) {}

void KoreanTokenData::PushInput(const TokenDictBFSIteratorInput& input) {
  // The text has to go first: it may clear both input lists or move the next syllable forward, and
  // the input must land in the lists as they are afterwards.
  PushInputString(std::string(input.key));
  // The text is not needed any more and is not owned: keep no view of it.
  TokenDictBFSIteratorInput kept = input;
  kept.key = absl::string_view();
  inputs_.push_back(kept);
  // The consonant that opens a next syllable belongs to both syllables until the following input
  // decides between them.
  if (next_lead_index_ != kEmptyJamoIndex) next_inputs_.push_back(kept);
}

void KoreanTokenData::PushInputString(const std::string& text) {
  if (!PushInputHangul(text)) PushInputJamo(text);
}

bool KoreanTokenData::PushInputHangul(absl::string_view text) {
  uint16_t lead, vowel, tail;
  if (!KDU::GetJamoIndexOfHangul(text, &lead, &vowel, &tail)) return false;
  // Resetting after the lookup leaves the state intact for PushInputJamo when the text is no
  // syllable.
  Reset();
  lead_index_ = lead;
  vowel_index_ = vowel;
  tail_index_ = tail;
  return true;
}

// Compatibility vowels are turned into conjoining ones first. Compatibility consonants keep their
// type, because whether they act as initial or final depends on the current state.
bool KoreanTokenData::PushInputJamo(const std::string& text) {
  KDU::JamoType type = KDU::GetHangulJamoType(text, false);
  std::string jamo = text;
  if (type == KDU::kCompatVowel) {
    if (!KDU::ConvertCompatVowelJamoToVowelJamo(&jamo)) return false;
    type = KDU::kVowel;
  }
  // Set by the compatibility consonant handler when it has just offered its letter as the next
  // initial. Otherwise the tentative next syllable is out of date after this input and is dropped
  // below.
  bool keep_next = false;
  bool pushed;
  switch (type) {
    case KDU::kCompatConsonant:
      pushed = PushInputCompatConsonantJamo(jamo, &keep_next);
      break;
    case KDU::kLead:
      pushed = PushInputLeadJamo(jamo);
      break;
    case KDU::kTail:
      pushed = PushInputTailJamo(jamo);
      break;
    case KDU::kVowel:
      pushed = PushInputVowelJamo(jamo);
      break;
    case KDU::kSingle:
      pushed = SetSingleJamo(jamo, false);
      break;
    default:
      return false;
  }
  // This must follow the switch, since the vowel handler still needs next_lead_index_ to move that
  // syllable forward.
  if (!keep_next) Reset2ndToken();
  if (tail_index_ > KDU::kMaxTailIndex) {
    // The final combiner made an old-Hangul final: it stands alone.
    const std::string final_jamo = KDU::GetJamoString(tail_index_, KDU::kAnyTail, false);
    uint16_t single;
    if (KDU::GetHangulJamoType(final_jamo, false) != KDU::kSingle ||
        !KDU::GetJamoIndex(final_jamo, KDU::kSingle, &single)) {
      return false;
    }
    // Lead, vowel and tail stay set beneath the single jamo, so readers have to test single_index_
    // first.
    single_index_ = single;
    single_from_tail_ = true;
    last_jamo_type_ = KDU::kSingle;
  }
  return pushed;
}

// Picks the letter's role from what the syllable already has: a final after lead and vowel, the
// second half of a double initial after a lead alone, and an initial when there is no lead. If
// that role fails, a new syllable starts with the letter.
bool KoreanTokenData::PushInputCompatConsonantJamo(absl::string_view letter, bool* keep_next) {
  if (lead_index_ != kEmptyJamoIndex && vowel_index_ != kEmptyJamoIndex) {
    const uint16_t tail_before = tail_index_;
    if (PushJamoString(letter, KDU::kCompatTailConsonant)) {
      // The letter may also open the next syllable when it is the first final or has made the
      // final a double one. For U+3131 U+314F U+3139 U+3131 the tail goes from 8 to 9, which
      // splits in two, and next_lead_index_ becomes 1.
      if (tail_before == kEmptyJamoIndex || IsTailJamoDoubleConsonant()) {
        // Drops the earlier candidate's input, so that the one PushInput adds next is the front
        // entry that MoveToken2ToToken1 takes.
        next_inputs_.clear();
        uint16_t next_lead = 0;
        const bool can_lead = KDU::GetJamoIndex(letter, KDU::kCompatLeadConsonant, &next_lead);
        next_lead_index_ = can_lead ? next_lead : kEmptyJamoIndex;
        if (can_lead) *keep_next = true;
      }
      return true;
    }
  } else if (lead_index_ != kEmptyJamoIndex) {
    if (tail_index_ == kEmptyJamoIndex && PushJamoString(letter, KDU::kCompatLeadConsonant)) {
      return true;
    }
  } else if (PushJamoString(letter, KDU::kCompatLeadConsonant)) {
    return true;
  }
  Reset();
  // A letter that cannot begin a syllable stands alone as a final: U+3133 gives tail 3.
  return PushJamoString(letter, KDU::kCompatLeadConsonant) ||
         PushJamoString(letter, KDU::kCompatTailConsonant);
}

bool KoreanTokenData::IsTailJamoDoubleConsonant() const {
  if (tail_index_ > KDU::kMaxTailIndex) return false;
  std::vector<std::string> characters;
  // The final is fetched in split form, so tail 3 comes back as U+11A8 U+11BA and counts as two.
  return string_utils::SplitToUTF8Chars(KDU::GetJamoString(tail_index_, KDU::kTail, false),
                                        &characters) > 1;
}

// A refused lead leaves the state as it was; the syllable is then finished, and the same jamo
// begins a new one.
bool KoreanTokenData::PushInputLeadJamo(absl::string_view text) {
  if (PushJamoString(text, KDU::kLead)) return true;
  Reset();
  return PushJamoString(text, KDU::kLead);
}

bool KoreanTokenData::PushInputTailJamo(absl::string_view text) {
  // PushJamo refuses any jamo while a single one is set, so that one must first become a final
  // again. A failed attempt can leave the fields half changed, hence the Reset.
  if (single_index_ != kEmptyJamoIndex) {
    if (CombineTailJamoWithPreviousSingleJamo(text)) return true;
    Reset();
  }
  if (PushJamoString(text, KDU::kTail)) return true;
  Reset();
  return PushJamoString(text, KDU::kTail);
}

bool KoreanTokenData::PushInputVowelJamo(absl::string_view text) {
  bool pushed;
  // A vowel claims the tentative initial: after U+3131 U+314F U+3134, another U+314F gives up the
  // first syllable and leaves lead 3, vowel 1.
  if (next_lead_index_ != kEmptyJamoIndex) {
    MoveToken2ToToken1();
    pushed = PushJamoString(text, KDU::kVowel);
  } else {
    pushed = PushJamoString(text, KDU::kVowel);
    if (!pushed) {
      Reset();
      pushed = PushJamoString(text, KDU::kVowel);
    }
  }
  // In ROMAJA mode a bare vowel gets the silent initial, so U+314F becomes U+C544. Writing the
  // index directly leaves last_jamo_type_ at kVowel, so a second vowel can still combine.
  if (input_mode_ == proto::KoreanSMTokenDictionaryMetaData::ROMAJA &&
      lead_index_ == kEmptyJamoIndex && vowel_index_ != kEmptyJamoIndex) {
    lead_index_ = kSpecialLeadJamo;
  }
  return pushed;
}

// With `keep`, indexes and inputs stay, and the flag limits the path to the last two inputs. An
// unknown jamo changes nothing.
bool KoreanTokenData::SetSingleJamo(absl::string_view text, bool keep) {
  uint16_t single;
  if (!KDU::GetJamoIndex(text, KDU::kSingle, &single)) return false;
  if (!keep) {
    lead_index_ = vowel_index_ = tail_index_ = next_lead_index_ = kEmptyJamoIndex;
    inputs_.clear();
    next_inputs_.clear();
  }
  single_from_tail_ = keep;
  single_index_ = single;
  last_jamo_type_ = KDU::kSingle;
  return true;
}

bool KoreanTokenData::CombineTailJamoWithPreviousSingleJamo(absl::string_view text) {
  const std::string single = KDU::GetJamoString(single_index_, KDU::kSingle, false);
  if (!KDU::GetJamoIndex(single, KDU::kAnyTail, &tail_index_)) return false;
  // Must be cleared before the push, or PushJamo would refuse the new final.
  single_index_ = kEmptyJamoIndex;
  single_from_tail_ = false;
  return PushJamoString(text, KDU::kTail);
}

bool KoreanTokenData::PushJamoString(absl::string_view text, KDU::JamoType type) {
  // GetEncodedString writes these fillers for a missing medial or initial. They stand for an empty
  // slot, so they are accepted without changing an index.
  if ((type == KDU::kVowel && text == KDU::kVowelJamoFiller) ||
      (type == KDU::kLead && text == KDU::kLeadJamoFiller)) {
    return true;
  }
  uint16_t index;
  return KDU::GetJamoIndex(text, type, &index) && PushJamo(index, type);
}

// Fills an empty slot, or merges with the jamo there when the same kind was pushed last. On false
// nothing has changed, which lets callers reset and try again.
bool KoreanTokenData::PushJamo(uint16_t index, KDU::JamoType type) {
  if (single_index_ != kEmptyJamoIndex) return false;
  uint16_t* slot;
  const KoreanJamoCombiner* combiner;
  bool combines;
  KDU::JamoType kind;
  switch (type) {
    case KDU::kCompatLeadConsonant:
    case KDU::kLead:
      slot = &lead_index_;
      combiner = lead_combiner_;
      // Requires the two initials to be adjacent: in U+1100 U+1161 U+1100 the second initial is
      // refused, not merged across the vowel.
      combines = last_jamo_type_ == KDU::kLead;
      kind = KDU::kLead;
      break;
    case KDU::kCompatTailConsonant:
    case KDU::kTail:
      slot = &tail_index_;
      combiner = tail_combiner_;
      // kSingle counts too, because an old-Hangul final is held as a single jamo between inputs.
      combines = last_jamo_type_ == KDU::kTail || last_jamo_type_ == KDU::kSingle;
      kind = KDU::kTail;
      break;
    case KDU::kVowel:
      slot = &vowel_index_;
      combiner = vowel_combiner_;
      combines = last_jamo_type_ == KDU::kVowel;
      kind = KDU::kVowel;
      break;
    default:
      return false;
  }
  if (*slot == kEmptyJamoIndex) {
    *slot = index;
    last_jamo_type_ = kind;
    return true;
  }
  uint16_t combined;
  if (!combines || combiner == nullptr || !combiner->CombineTwoJamos(*slot, index, &combined)) {
    return false;
  }
  *slot = combined;
  return true;
}

void KoreanTokenData::MoveToken2ToToken1() {
  // Saved first because ResetState clears it.
  const uint16_t next_lead = next_lead_index_;
  ResetState();
  lead_index_ = next_lead;
  inputs_.clear();
  // The front entry is the consonant's own input; PushInput appends the vowel's after this
  // returns.
  if (!next_inputs_.empty()) inputs_.push_back(next_inputs_.front());
  next_inputs_.clear();
}

void KoreanTokenData::ResetState() {
  lead_index_ = vowel_index_ = tail_index_ = next_lead_index_ = single_index_ = kEmptyJamoIndex;
  single_from_tail_ = false;
}

void KoreanTokenData::Reset() {
  ResetState();
  inputs_.clear();
  next_inputs_.clear();
}

void KoreanTokenData::Reset2ndToken() {
  next_lead_index_ = kEmptyJamoIndex;
  next_inputs_.clear();
}

// A single jamo decides the id whatever `which` is. With no next initial, `which` 1 gives an id of
// just the initial bit and the category.
uint64_t KoreanTokenData::GetTokenID(int which) const {
  uint64_t id;
  if (single_index_ != kEmptyJamoIndex) {
    id = (uint64_t{single_index_} << kSingleBits) | kSingleBit | token_utils::kInitialTokenBit;
  } else if (which == 1) {
    id = SyllableBits(next_lead_index_, 0, 0) | token_utils::kInitialTokenBit;
  } else {
    id = SyllableBits(lead_index_, vowel_index_, tail_index_) |
         (lead_index_ != kEmptyJamoIndex && vowel_index_ != kEmptyJamoIndex
              ? token_utils::kCorrectableTokenBit
              : token_utils::kInitialTokenBit);
  }
  return id | CategoryBits(category_);
}

std::string KoreanTokenData::GetEncodedString(uint16_t lead, uint16_t vowel, uint16_t tail) {
  // The filler holds the place of the missing medial: lead 1 and tail 1 give U+1100 U+1160 U+11A8.
  if (lead != kEmptyJamoIndex && tail != kEmptyJamoIndex && vowel == kEmptyJamoIndex) {
    return KDU::GetJamoString(lead, KDU::kLead, true) + KDU::kVowelJamoFiller +
           KDU::GetJamoString(tail, KDU::kTail, true);
  }
  if (lead == kEmptyJamoIndex && vowel != kEmptyJamoIndex && tail != kEmptyJamoIndex) {
    return KDU::kLeadJamoFiller + KDU::GetJamoString(vowel, KDU::kVowel, true) +
           KDU::GetJamoString(tail, KDU::kTail, true);
  }
  return KDU::GetJamoString(lead, KDU::kLead, false) + KDU::GetJamoString(vowel, KDU::kVowel, false) +
         KDU::GetJamoString(tail, KDU::kTail, false);
}

std::string KoreanTokenData::GetInternalEncodedString(int which) const {
  if (single_index_ != kEmptyJamoIndex) {
    return KDU::GetJamoString(single_index_, KDU::kSingle, false);
  }
  if (which == 1) return KDU::GetJamoString(next_lead_index_, KDU::kLead, false);
  if (which != 0) return std::string();
  return GetEncodedString(lead_index_, vowel_index_, tail_index_);
}

std::string KoreanTokenData::GetEncodedString(int which) const {
  return kTokenSeparator + GetInternalEncodedString(which);
}

// The next syllable has no vowel and a single jamo hides the indexes, so neither can be composed.
// These early refusals leave *out untouched.
bool KoreanTokenData::GetHangulString(int which, std::string* out) const {
  if (which != 0 || lead_index_ == kEmptyJamoIndex || vowel_index_ == kEmptyJamoIndex ||
      single_index_ != kEmptyJamoIndex) {
    return false;
  }
  *out = KDU::GetHangulString(lead_index_, vowel_index_, tail_index_);
  return !out->empty();
}

// A single jamo made from a final covers the last two inputs, so after U+3131 U+314F U+3139 U+3137
// `start` is 4 - 2 = 2. In other cases the path starts at 0.
bool KoreanTokenData::PathInputs(int which, const std::vector<TokenDictBFSIteratorInput>** inputs,
                                 size_t* start) const {
  if (which < 0 || which > 1) return false;
  *inputs = which == 0 ? &inputs_ : &next_inputs_;
  if ((*inputs)->empty()) return false;
  *start = single_from_tail_ && (*inputs)->size() >= 2 ? (*inputs)->size() - 2 : 0;
  return true;
}

bool KoreanTokenData::GetReversedLatticeEdgePath(int which,
                                                 std::vector<lib::lattice::EdgeStub>* path) const {
  const std::vector<TokenDictBFSIteratorInput>* inputs;
  size_t start;
  if (path == nullptr || !PathInputs(which, &inputs, &start)) return false;
  path->clear();
  // Decrementing inside the condition lets the unsigned index stop correctly even when `start` is
  // 0.
  for (size_t i = inputs->size(); i-- > start;) {
    path->push_back(lib::lattice::EdgeStub{(*inputs)[i].end, (*inputs)[i].edge_index});
  }
  return true;
}

bool KoreanTokenData::GetPathRange(int which, lib::lattice::Range* range) const {
  const std::vector<TokenDictBFSIteratorInput>* inputs;
  size_t start;
  if (range == nullptr || !PathInputs(which, &inputs, &start)) return false;
  *range = lib::lattice::Range{(*inputs)[start].start, inputs->back().end};
  return true;
}

bool KoreanTokenData::GetPathWeight(int which, float* weight) const {
  const std::vector<TokenDictBFSIteratorInput>* inputs;
  size_t start;
  if (weight == nullptr || !PathInputs(which, &inputs, &start)) return false;
  for (size_t i = start; i < inputs->size(); ++i) *weight += (*inputs)[i].weight;
  return true;
}

// The initial and correctable bits are not kept, as GetTokenID derives them again from the
// indexes. An id with low bits 0x19F has bit 0 set and yields single index 0xCF.
KoreanTokenData KoreanTokenData::GetTokenDataFromTokenID(uint64_t id) {
  const int32_t category =
      static_cast<int32_t>((id >> token_utils::kCategoryShift) & token_utils::kCategoryMask);
  if ((id & kSingleBit) != 0) {
    return KoreanTokenData(category, 0, 0, 0, 0, static_cast<uint16_t>((id & kSingleMask) >> 1));
  }
  return KoreanTokenData(category, LeadOf(id), VowelOf(id), TailOf(id), 0, 0);
}

std::string KoreanTokenData::GetEncodedStringFromTokenID(uint64_t id) {
  return GetTokenDataFromTokenID(id).GetEncodedString(0);
}

std::string KoreanTokenData::GetTokenStringFromTokenID(uint64_t id) {
  const KoreanTokenData data = GetTokenDataFromTokenID(id);
  if (data.single_index_ != kEmptyJamoIndex) {
    return KDU::GetCompatJamoString(data.single_index_, KDU::kSingle);
  }
  const uint16_t lead = data.lead_index_, vowel = data.vowel_index_, tail = data.tail_index_;
  if (lead != kEmptyJamoIndex && vowel != kEmptyJamoIndex) {
    return KDU::GetHangulString(lead, vowel, tail);
  }
  // A final with just one of lead and vowel cannot be composed, so it is shown as conjoining jamo
  // with a filler.
  if ((lead != kEmptyJamoIndex) != (vowel != kEmptyJamoIndex) && tail != kEmptyJamoIndex) {
    return GetEncodedString(lead, vowel, tail);
  }
  // At most one index is non-zero by now, so the three parts together show one jamo at most.
  return KDU::GetCompatJamoString(lead, KDU::kLead) + KDU::GetCompatJamoString(vowel, KDU::kVowel) +
         KDU::GetCompatJamoString(tail, KDU::kTail);
}

// Bit 0 is checked because the fields of a single-jamo id are slices of its index: 0x19F would
// read as vowel 6 and tail 15.
bool KoreanTokenData::IsLeadJamo(uint64_t id) {
  return (id & kSingleBit) == 0 && LeadOf(id) != 0 && VowelOf(id) == 0 && TailOf(id) == 0;
}

bool KoreanTokenData::IsHangul(uint64_t id) {
  return (id & kSingleBit) == 0 && LeadOf(id) != 0 && VowelOf(id) != 0;
}

// Replaces any vowel already there and derives the string from the new id, so the two agree. Lead
// 10 becomes 10 << 11 | 19 << 6 = 21696, plus the correctable bit and the category.
bool KoreanTokenData::AddSpecialVowel(TokenValue* value) {
  const uint64_t a = value->token_id;
  uint64_t id;
  if ((a & kSingleBit) != 0) {
    // A single jamo has no vowel slot and is kept as it is. Index 0 means there is no jamo, and
    // the token becomes the bare vowel.
    id = (a & kSingleMask) != 0 ? (a & kSingleMask) | kSingleBit
                                : uint64_t{kSpecialVowelIndex} << kVowelIndexOffset;
    id |= token_utils::kInitialTokenBit;
  } else {
    const uint16_t lead = LeadOf(a);
    id = SyllableBits(lead, kSpecialVowelIndex, TailOf(a)) |
         (lead != 0 ? token_utils::kCorrectableTokenBit : token_utils::kInitialTokenBit);
  }
  id |= a & kCategoryBits;
  value->token_id = id;
  value->encoded_string = GetEncodedStringFromTokenID(id);
  return true;
}

// The size test spares building a string for pairs that cannot match; sizeof counts the
// terminating NUL, hence the - 1. The vowel must come last in the text, so a token with a final
// after it does not match.
bool KoreanTokenData::HasSpecialVowel(const TokenValue& first, const TokenValue& second) {
  return first.encoded_string.size() == second.encoded_string.size() + sizeof(kSpecialVowel) - 1 &&
         first.encoded_string == second.encoded_string + kSpecialVowel;
}

bool KoreanTokenData::DeleteSpecialVowel(TokenValue* first, const TokenValue& second) {
  if (!HasSpecialVowel(*first, second)) return false;
  const uint64_t a = first->token_id;
  // With its vowel gone the token is no longer a full syllable, so it takes the initial bit in
  // place of the correctable one.
  uint64_t id = (a & kSingleBit) != 0 ? (a & kSingleMask) | kSingleBit
                                      : SyllableBits(LeadOf(a), 0, TailOf(a));
  id |= token_utils::kInitialTokenBit | (a & kCategoryBits);
  first->token_id = id;
  first->encoded_string = GetEncodedStringFromTokenID(id);
  return true;
}

}  // namespace i18n_input::engine::hmm
