/*
 * Writes sample setting messages field by field, by number, and nests them into larger ones up to
 * a whole setting scheme. Small builders supply the parts that recur, and FullSubSettings gathers
 * the sub-settings by the field number under which FullSettingScheme then embeds them. Many
 * repeated fields get two elements that differ, so that a lost, merged or swapped element shows.
 * The functions keep no shared state, so each call builds its result anew.
 */
#include "i18n/input/engine/hmm/internal/storage/testing/full_schemes.h"

#include <utility>

namespace i18n_input {
namespace engine {
namespace hmm {
namespace testing_models {
namespace {

// Two elements of a repeated string field.
Wire Strings(Wire wire, int field) {
  // The suffix keeps the two elements distinct, so their order can be checked. `wire` is a
  // by-value copy, so fields already in it are kept and the caller's object is not touched.
  wire.Bytes(field, S(field)).Bytes(field, S(field) + "b");
  return wire;
}

// The shape shared by the ten sub-settings that FullSubSettings fills in its loop: field 1, twice.
Wire DataIdList() { return Strings(Wire(), 1); }

// `suffix` goes on each string field, while the numbers, flags and the nested message stay equal.
// Two items with different suffixes thus differ in fields 2, 4, 7 and 9.
Wire DataInfoItem(const std::string& suffix) {
  // std::move makes the chain's result an rvalue, so the bytes can be moved into the return value
  // before the temporary dies at the end of the statement. The other chained returns here follow
  // the same pattern.
  return std::move(Wire()
                       .Varint(1, 43)  // CHAR_ID_TABLE_DATA
                       .Bytes(2, S(2) + suffix)
                       .Varint(3, 7)  // RUNFILES_RELATIVE_PATH_LOCATION
                       .Bytes(4, S(4) + suffix)
                       .Int32(5, I(5))
                       .Bool(6, true)
                       .Bytes(7, S(7) + suffix)
                       .Message(8, Wire().Int32(1, I(1)).Bool(2, true))
                       .Bytes(9, S(9) + suffix));
}

// `offset` changes field 1 and nothing else, which is enough to tell the keys of a layout apart: 0
// and 1 are used for the repeated field 5, 2 for the single key in field 12.
Wire Key(int offset) {
  return std::move(Wire()
                       .Int32(1, I(1) + offset)
                       .Float(2, F(2))
                       .Float(3, F(3))
                       .Float(4, F(4))
                       .Float(5, F(5))
                       .Int32(6, I(6))
                       .Bool(7, true)
                       .Bytes(9, S(9))
                       .Int32(10, I(10)));
}

}  // namespace

// The two items in field 1 differ by their suffix, "" and "b".
Wire FullDataScheme() {
  return std::move(Wire()
                       .Message(1, DataInfoItem(""))
                       .Message(1, DataInfoItem("b"))
                       .Bytes(2, S(2))
                       .Bytes(3, S(3))
                       .Int32(4, I(4)));
}

Wire FullInstallDataParams() {
  return std::move(Wire().Bytes(1, S(1)).Bytes(2, S(2)).Bytes(3, S(3)));
}

// Booleans that are false are written out too (7, 11, 14 and 15), so a reader that tracks presence
// sees them as set, not as absent. The repeated fields 8 and 19 each get two different elements,
// the second of field 8 being the first one negated.
Wire FullSubStateDecoderSetting() {
  return std::move(Wire()
                       .Varint(1, 8)  // UNKNOWN_STATE_DECODER
                       .Varint(2, 1)  // PREFIX
                       .Int32(3, I(3))
                       .Int32(4, I(4))
                       .Float(5, F(5))
                       .Varint(6, 1)  // WORD_ITERATOR
                       .Bool(7, false)
                       .Int32(8, I(8))
                       .Int32(8, -I(8))
                       .Varint(9, 2)  // ENCODING_STRING_LENGTH
                       .Float(10, F(10))
                       .Bool(11, false)
                       .Bytes(12, S(12))
                       .Bool(13, true)
                       .Bool(14, false)
                       .Bool(15, false)
                       .Bool(16, true)
                       .Float(17, F(17))
                       .Bool(18, true)
                       .Bytes(19, S(19))
                       .Bytes(19, S(19) + "b")
                       .Int32(20, I(20))
                       .Int32(21, I(21))
                       .Bool(22, true)
                       .Int32(23, I(23))
                       .Int32(24, I(24)));
}

// The inner model is finished first, because it is embedded as a whole in field 4. Its own field 6
// holds a message with a pair of different strings, "ng" and "gn", so that swapping the two would
// show.
Wire FullCorrectorSetting() {
  const Wire model = std::move(Wire()
                                   .Float(1, F(1))
                                   .Bytes(2, S(2))
                                   .Bool(3, false)
                                   .Bool(4, true)
                                   .Float(5, F(5))
                                   .Message(6, Wire().Bytes(1, "ng").Bytes(2, "gn"))
                                   .Float(7, F(7))
                                   .Float(8, F(8))
                                   .Int32(9, I(9))
                                   .Int32(10, I(10)));
  return std::move(Wire().Bytes(1, S(1)).Int32(2, I(2)).Bool(3, true).Message(4, model));
}

// Fields are added in ascending order to one named object, as separate statements instead of a
// single chain. The numbers 2, 5 to 10, 19, 20 and 44 are not written.
Wire FullDecoderSetting() {
  Wire wire;
  wire.Int32(1, I(1)).Int32(1, I(1) + 1);
  // The two elements of field 3 differ in both of their fields; those of field 4 below share field
  // 2 and differ in 1 and 3.
  wire.Message(3, Wire().Bytes(1, S(1)).Int32(2, I(2)));
  wire.Message(3, Wire().Bytes(1, S(1) + "b").Int32(2, I(2) + 1));
  wire.Message(4, Wire().Int32(1, I(1)).Int32(2, I(2)).Bytes(3, S(3)));
  wire.Message(4, Wire().Int32(1, I(1) + 1).Int32(2, I(2)).Bytes(3, S(3) + "b"));
  wire.Bool(11, true).Bool(12, true);
  // These four fields have the same type, and each takes its value from its own number, so a
  // mix-up between them can be noticed.
  for (int field : {13, 14, 15, 16}) wire.Int32(field, I(field));
  wire.Bool(17, true).Bool(18, true);
  wire.Float(21, F(21)).Int32(22, I(22)).Float(23, F(23)).Int32(24, I(24));
  wire.Bool(25, true).Bool(26, true).Int32(27, I(27)).Bool(28, true).Bool(29, true);
  // 32 and 34 are present with the value false, as are 46, 50, 56 and 68 further down; leaving
  // them out would be a different message to a reader that tracks presence.
  wire.Int32(30, I(30)).Int32(31, -I(31)).Bool(32, false).Bool(33, true).Bool(34, false);
  wire.Message(35, FullSubStateDecoderSetting());
  // The second element carries field 1 alone, so the list pairs a filled element with a nearly
  // empty one. Values leaking from the first into the second would show.
  wire.Message(35, Wire().Varint(1, 2));  // BFS_DICTIONARY_STATE_DECODER
  wire.Float(36, F(36)).Float(37, F(37)).Int32(38, I(38)).Int32(39, I(39)).Float(40, F(40));
  wire.Int32(41, I(41)).Int32(42, I(42)).Bool(43, true).Float(45, F(45)).Bool(46, false);
  wire.Bool(47, true).Varint(48, 1).Varint(49, 1).Bool(50, false);
  wire.Message(51, FullCorrectorSetting());
  wire.Float(52, -F(52));
  wire.Message(53, Wire().Bytes(1, S(1)).Bool(2, true).Bool(3, true));
  // One distribution serves fields 2, 3 and 4 of the message below, so those three are told apart
  // by field number and not by content.
  const Wire distribution = std::move(Wire().Float(1, F(1)).Float(2, F(2)).Float(3, F(3)));
  wire.Message(54, Wire()
                       .Bytes(1, S(1))
                       .Message(2, distribution)
                       .Message(3, distribution)
                       .Message(4, distribution));
  // Inside this message the repeated field 2 holds a number and its negation, and the repeated
  // field 5 two different strings.
  wire.Message(55, Wire()
                       .Int32(1, I(1))
                       .Float(2, F(2))
                       .Float(2, -F(2))
                       .Float(3, F(3))
                       .Float(4, F(4))
                       .Bytes(5, S(5))
                       .Bytes(5, S(5) + "b")
                       .Bool(6, true)
                       .Bool(7, true));
  wire.Bool(56, false).Bool(57, true).Bool(58, true).Varint(59, 1).Bool(60, true);
  wire.Int32(61, I(61)).Float(62, F(62)).Bool(63, true).Bool(64, true).Int32(65, I(65));
  wire.Bool(66, true).Bool(67, true).Bool(68, false).Bool(69, true).Bool(70, true);
  wire.Message(71, Wire().Int32(1, I(1)).Int32(2, I(2)).Int32(3, I(3)).Float(4, F(4)));
  wire.Varint(72, 1).Bytes(73, S(73)).Varint(74, 3).Bool(75, true).Bytes(76, S(76));
  wire.Float(77, F(77)).Bool(78, true);
  return wire;
}

// The key and rule messages for fields 6 and 7 are prepared first and embedded once each, whereas
// field 5 gets two keys. Field 12 has the same message shape as field 5, with another offset.
Wire FullKeyboardLayout() {
  const Wire dynamic_key =
      std::move(Wire().Int32(1, I(1)).Bytes(2, S(2)).Bytes(2, S(2) + "b").Bytes(3, S(3)));
  const Wire dynamic_rule = std::move(Wire().Bytes(1, S(1)).Bytes(2, S(2)).Bytes(3, S(3)));
  return std::move(Wire()
                       .Float(1, F(1))
                       .Float(2, F(2))
                       .Float(3, F(3))
                       .Float(4, F(4))
                       .Message(5, Key(0))
                       .Message(5, Key(1))
                       .Message(6, dynamic_key)
                       .Message(7, dynamic_rule)
                       .Float(8, F(8))
                       .Float(9, F(9))
                       .Bytes(10, S(10))
                       .Bytes(11, S(11))
                       .Message(12, Key(2))
                       .Float(13, F(13))
                       .Int32(14, I(14))
                       .Varint(15, 2));  // DM_PHYSICAL_KEYBOARD
}

// Maps a field number of the setting scheme to the message that belongs there, for each number
// from 2 to 28. Being a std::map, it is walked in ascending field order whatever the order of the
// assignments below.
std::map<int, Wire> FullSubSettings() {
  std::map<int, Wire> settings;
  for (int field : {3, 6, 8, 9, 11, 14, 16, 23, 25, 27}) settings[field] = DataIdList();
  // Starts like the plain id lists and is then extended in place with two messages in field 2. The
  // second of them omits field 1, so an unset flag sits beside a set one.
  settings[2] = Strings(Wire(), 1);
  settings[2]
      .Message(2, Wire().Bool(1, true).Bool(2, true).Bytes(3, S(3)))
      .Message(2, Wire().Bool(2, true).Bytes(3, S(3) + "b"));
  const Wire dictionaries = std::move(
      Wire()
          .Message(1, Wire().Varint(1, 3).Bytes(2, S(2)).Varint(3, 4))
          .Message(1, Wire().Varint(1, 1).Bytes(2, S(2) + "b").Varint(3, 1)));
  // Sub-settings 4 and 5 get identical content, so the field number is the sole difference between
  // them.
  settings[4] = dictionaries;
  settings[5] = dictionaries;
  settings[7] = std::move(
      Wire().Bytes(1, S(1)).Bytes(2, S(2)).Bytes(3, S(3)).Float(4, F(4)).Float(5, F(5)));
  settings[10] = FullDecoderSetting();
  const Wire dictionary_setting = std::move(Wire()
                                                .Bytes(1, S(1))
                                                .Int32(2, I(2))
                                                .Int32(3, I(3))
                                                .Float(4, F(4))
                                                .Bool(5, true)
                                                .Bool(6, false)
                                                .Varint(7, I(7)));
  // The first dictionary setting is filled in and the second has just a name-like string in field
  // 1, which tests that the elements stay separate.
  settings[12] = std::move(Wire()
                               .Message(1, dictionary_setting)
                               .Message(1, Wire().Bytes(1, S(1) + "b"))
                               .Varint(2, I(2)));
  settings[13] = std::move(Wire()
                               .Bool(1, false)
                               .Bytes(2, S(2))
                               .Bytes(3, S(3))
                               .Bool(4, true)
                               .Int32(5, I(5))
                               .Bool(6, true));
  settings[15] = std::move(Wire().Int32(7, I(7)).Bytes(9, S(9)));
  settings[17] = std::move(
      Wire().Bytes(1, S(1)).Bytes(2, S(2)).Int32(3, I(3)).Float(4, F(4)).Bool(5, true));
  settings[18] = std::move(Wire().Bytes(1, S(1)));
  settings[19] = std::move(Wire().Message(1, FullKeyboardLayout()));
  // 1.5 has an exact binary form, so it can be compared for equality after being written and read
  // back.
  settings[20] = std::move(Wire().Double(1, 1.5).Bool(2, true));
  settings[21] = std::move(Wire().Bytes(1, S(1)));
  settings[22] = std::move(
      Wire().Bytes(1, S(1)).Bytes(2, S(2)).Message(3, Wire().Int32(4, I(4)).Bytes(5, S(5))));
  settings[24] = std::move(Wire().Bytes(1, S(1)).Bool(2, true));
  settings[26] = std::move(Wire().Bytes(1, S(1)).Bytes(2, S(2)));
  settings[28] = Strings(Wire(), 1);
  // Has to follow the assignment above, which would otherwise replace the message and lose field
  // 2.
  settings[28].Float(2, F(2));
  return settings;
}

// Field 1 is written here because the map starts at 2; its ascending order then puts the whole
// message in field order.
Wire FullSettingScheme() {
  Wire scheme;
  scheme.Bytes(1, S(1));
  for (const auto& setting : FullSubSettings()) scheme.Message(setting.first, setting.second);
  return scheme;
}

}  // namespace testing_models
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
