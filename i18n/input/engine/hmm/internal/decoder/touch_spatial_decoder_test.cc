// The touch spatial decoder on small layouts delivered through a setting
// manager. The expected scores were computed by hand from the key Gaussians
// (variances 1.68 + 0.0075 (1.5 w)^2 and 1.33 + 0.0108 (1.5 h)^2, mm^2).
#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace touch_spatial_decoder_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::TouchPoint;

// Each decoder in this test is built with this engine and user id, the same pair Enroll files
// settings under; with another pair the decoder would look for its settings elsewhere.
constexpr char kEngineId[] = "en-t-i0";
constexpr char kUserId[] = "default_user_id";

// A key as its centre in pixels. It has no size, so every key takes the layout's default size
// unless a test sets one later, as the load test does for e.
struct KeySpec {
  int code;
  float x, y;
  bool removed = false;
};

// Keys of 50 x 60 pixels by default at 127 pixels per inch (0.2 mm a pixel).
KeyboardLayout Layout(const std::vector<KeySpec>& keys) {
  KeyboardLayout layout;
  layout.set_default_key_width(50);
  layout.set_default_key_height(60);
  layout.set_x_resolution(127);
  layout.set_y_resolution(127);
  for (const KeySpec& spec : keys) {
    keyboard::decoder::Key* key = layout.add_keys();
    key->set_code(spec.code);
    key->set_x(spec.x);
    key->set_y(spec.y);
    // The field stays unset on ordinary keys.
    if (spec.removed) key->set_removed(true);
  }
  return layout;
}

// q w e r on one row, a below between q and w; a removed key, a line feed
// and a delete key that are never answered.
KeyboardLayout QwerLayout() {
  // The removed x sits exactly between q and w, and delete lies 5 pixels off r in each direction.
  // Both are close enough to show up in the answers below if they were not filtered out.
  return Layout({{'q', 25, 30},
                 {'x', 50, 30, /*removed=*/true},
                 {'w', 75, 30},
                 {'e', 125, 30},
                 {'r', 175, 30},
                 {'a', 50, 90},
                 {10, 225, 30},
                 {127, 170, 35}});
}

std::string LayoutSetting(const KeyboardLayout& layout) {
  proto::KeyboardLayoutSetting setting;
  *setting.mutable_keyboard_layout() = layout;
  return setting.SerializeAsString();
}

// The margin is how far below the best score a candidate may fall; exact switches to the unscored
// mode. Serialized like the layout, so tests go through the same parsing as the decoder's real
// settings.
std::string TouchSetting(double margin, bool exact) {
  proto::TouchSpatialDecoderSetting setting;
  setting.set_double_1(margin);
  setting.set_flag_2(exact);
  return setting.SerializeAsString();
}

// The key code is the key reported along with the touch point. Tests pass -1 for a touch that has
// none.
TouchPoint Touch(float x, float y, int key_code) {
  TouchPoint point;
  point.set_x(x);
  point.set_y(y);
  point.set_key_code(key_code);
  return point;
}

struct Answer {
  std::string text;
  float score;
};

// Reduces the decoder's output to what the matchers compare, and on the way checks that both
// scores of each input are equal.
std::vector<Answer> Answers(const std::vector<ScoredInput>& inputs) {
  std::vector<Answer> answers;
  for (const ScoredInput& input : inputs) {
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(input.score, input.second_score);
    answers.push_back({input.text, input.score});
  }
  return answers;
}

// The text must match exactly. The score gets a tolerance of 1e-4, since the expected values are
// rounded decimal results held against float arithmetic.
MATCHER_P2(IsAnswer, text, score, "") {
  return arg.text == text && std::abs(arg.score - score) < 1e-4;
}

class TouchSpatialDecoderTest : public ::testing::Test {
 protected:
  // Settings are read when a decoder is constructed, so enrol first. For a decoder that exists
  // already, call RefreshData afterwards. A failed ASSERT here ends this helper only, and the
  // calling test runs on.
  void Enroll(proto::SettingType type, const std::string& setting) {
    ASSERT_TRUE(settings_.EnrollSetting(kEngineId, kUserId, type, setting));
  }

  // Decoders receive a pointer to this manager. They are locals of the test bodies, so the
  // fixture's member outlives them.
  SettingManager settings_;
};

TEST_F(TouchSpatialDecoderTest, LayoutLoadDropsRemovedKeysAndFillsDefaults) {
  KeyboardLayout layout = QwerLayout();
  layout.set_default_key_width(9.6f);
  layout.set_default_key_height(12);
  // Index 3 still counts the removed key: q 0, x 1, w 2, e 3. After loading, e is found at index
  // 2.
  layout.mutable_keys(3)->set_width(20);  // 'e' keeps its own width
  Enroll(proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(layout));
  TouchSpatialDecoder decoder(kEngineId, kUserId, &settings_);
  ASSERT_EQ(decoder.layout().keys_size(), 7);
  EXPECT_EQ(decoder.layout().keys(1).code(), 'w') << "the removed key's place is taken";
  EXPECT_FLOAT_EQ(decoder.layout().keys(1).width(), 9.6f);
  EXPECT_FLOAT_EQ(decoder.layout().keys(1).height(), 12);
  EXPECT_FLOAT_EQ(decoder.layout().keys(2).width(), 20);
  // 81 is 9 * 9, whereas 9.6 * 9.6 would be 92.16, so the fraction of the default width does not
  // count. The wider e has no influence on it either.
  EXPECT_EQ(decoder.neighbour_threshold(), 81);
}

TEST_F(TouchSpatialDecoderTest, NeighboursAreKeysWhoseCentresLieWithinOneAndAFifthKeySizes) {
  Enroll(proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(QwerLayout()));
  TouchSpatialDecoder decoder(kEngineId, kUserId, &settings_);
  // 50 * 50, from the default width in pixels. It is not a plain limit on the distance between
  // centres: a counts as a neighbour of e at about 96 pixels (75 across, 60 down), while delete is
  // none of w at about 95 (95 across, 5 down).
  EXPECT_EQ(decoder.neighbour_threshold(), 2500);
  // Indexes: q 0, w 1, e 2, r 3, a 4, line feed 5, delete 6.
  EXPECT_THAT(decoder.nearby_keys(),
              ElementsAre(ElementsAre(0, 1, 4), ElementsAre(0, 1, 2, 4),
                          ElementsAre(1, 2, 3, 4, 6), ElementsAre(2, 3, 5, 6),
                          ElementsAre(0, 1, 2, 4), ElementsAre(3, 5, 6), ElementsAre(2, 3, 5, 6)));
}

TEST_F(TouchSpatialDecoderTest, ReportedKeyAndItsNeighboursAreScoredByTheirGaussians) {
  Enroll(proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(QwerLayout()));
  TouchSpatialDecoder decoder(kEngineId, kUserId, &settings_);
  // Worked for w: the touch is 5 pixels off in each direction, which is 1 mm. The variances are
  // 1.68 + 0.0075 * 15^2 = 3.3675 and 1.33 + 0.0108 * 18^2 = 4.8292. The squared distances cost 1
  // / 6.735 + 1 / 9.6584 = 0.252 and the log of the normalizer, 2 pi sqrt(3.3675 * 4.8292), costs
  // 3.232, which gives -3.484. For e, 9 mm across, the first term grows to 81 / 6.735 = 12.027.
  EXPECT_THAT(Answers(decoder.GetNearestInputs(Touch(80, 35, 'w'))),
              ElementsAre(IsAnswer("q", -21.301690f), IsAnswer("w", -3.484318f),
                          IsAnswer("e", -15.362566f), IsAnswer("a", -21.105469f)));
  // Neighbours of e: a lies farther from the touch than the threshold, and
  // the delete key is not decodable.
  std::vector<std::string> texts;
  // w is still answered although its centre is 70 pixels from the touch.
  for (const ScoredInput& input : decoder.GetNearestInputs(Touch(145, 30, 'e'))) {
    texts.push_back(input.text);
  }
  EXPECT_THAT(texts, ElementsAre("w", "e", "r"));
}

TEST_F(TouchSpatialDecoderTest, WithoutAUsableReportedKeyTheTwoNearestKeysAnswer) {
  Enroll(proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(QwerLayout()));
  TouchSpatialDecoder decoder(kEngineId, kUserId, &settings_);
  // Nearest are r (delete is nearer still, but not decodable), then e; the
  // farther comes first.
  for (int code : {-1, static_cast<int>('z'), 127}) {
    // The three codes take different ways to the same answer: no key, a key the layout lacks, and
    // delete, which is in the layout but can't be decoded.
    SCOPED_TRACE(code);
    // r is 3 mm across and 2 mm down from the touch: 9 / 6.735 + 4 / 9.6584 + 3.232 = 4.983. e is
    // 7 mm across, so its first term is 49 / 6.735 = 7.275 and the sum 10.922.
    EXPECT_THAT(Answers(decoder.GetNearestInputs(Touch(160, 40, code))),
                ElementsAre(IsAnswer("e", -10.921877f), IsAnswer("r", -4.982753f)));
  }

  // With fewer than three decodable keys, all of them in layout order.
  Enroll(proto::KEYBOARD_LAYOUT_SETTING,
         LayoutSetting(Layout({{10, 0, 0}, {'y', 300, 30}, {127, 0, 0}, {'x', 25, 30}})));
  // The decoder was built with the earlier layout and picks up the new one only through this call.
  ASSERT_TRUE(decoder.RefreshData());
  std::vector<std::string> texts;
  for (const ScoredInput& input : decoder.GetNearestInputs(Touch(290, 30, -1))) {
    texts.push_back(input.text);
  }
  // The touch is 10 pixels from y and 265 from x. Farther first would give x, y, so this order can
  // only be the layout's.
  EXPECT_THAT(texts, ElementsAre("y", "x"));
}

TEST_F(TouchSpatialDecoderTest, ExactModeAnswersTheKeysOnTheReportedKeyUnscored) {
  Enroll(proto::KEYBOARD_LAYOUT_SETTING,
         LayoutSetting(Layout({{'w', 75, 30}, {'W', 90, 50}, {'e', 125, 30}})));
  Enroll(proto::TOUCH_SPATIAL_DECODER_SETTING, TouchSetting(0, true));
  TouchSpatialDecoder decoder(kEngineId, kUserId, &settings_);
  // In this mode a neighbour has its centre on the key itself. W is 15 pixels across and 20 down
  // from w, inside the half sizes of 25 and 30; e is 50 across from w and 35 from W, outside both.
  EXPECT_THAT(decoder.nearby_keys(),
              ElementsAre(ElementsAre(0, 1), ElementsAre(0, 1), ElementsAre(2)));
  // The touch lies far from both keys, yet they are answered with score 0: here the reported key
  // alone decides, and the position plays no part.
  EXPECT_THAT(Answers(decoder.GetNearestInputs(Touch(10, 10, 'w'))),
              ElementsAre(IsAnswer("w", 0), IsAnswer("W", 0)));
  // The touch hits the centre of e, but without a reported key there is no fallback to the nearest
  // keys in this mode.
  EXPECT_THAT(decoder.GetNearestInputs(Touch(125, 30, -1)), IsEmpty());
}

TEST_F(TouchSpatialDecoderTest, MarginDropsCandidatesByMovingTheLastIntoTheirPlace) {
  Enroll(proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(QwerLayout()));
  // 12 is chosen to cut between the candidates: e is 11.88 below w and stays, q and a are 17.82
  // and 17.62 below and go.
  Enroll(proto::TOUCH_SPATIAL_DECODER_SETTING, TouchSetting(12, false));
  TouchSpatialDecoder decoder(kEngineId, kUserId, &settings_);
  // Best -3.48, floor -15.48: q goes, a takes its place and goes, then e
  // takes it and stays.
  EXPECT_THAT(Answers(decoder.GetNearestInputs(Touch(80, 35, 'w'))),
              ElementsAre(IsAnswer("e", -15.362566f), IsAnswer("w", -3.484318f)));
}

TEST_F(TouchSpatialDecoderTest, UnusableSettingsKeepThePreviousState) {
  Enroll(proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(QwerLayout()));
  Enroll(proto::TOUCH_SPATIAL_DECODER_SETTING, TouchSetting(12, false));
  TouchSpatialDecoder decoder(kEngineId, kUserId, &settings_);
  const std::vector<ScoredInput> before = decoder.GetNearestInputs(Touch(80, 35, 'w'));
  // Two answers instead of four show that the margin is in force before the bad settings arrive.
  ASSERT_EQ(before.size(), 2u);

  // Each rejected layout holds a single key, so one that was accepted by mistake would show up as
  // a key count of 1 in place of 7.
  KeyboardLayout no_resolution = Layout({{'z', 0, 0}});
  no_resolution.set_x_resolution(0);
  KeyboardLayout negative_resolution = Layout({{'z', 0, 0}});
  negative_resolution.set_y_resolution(-160);
  KeyboardLayout huge_keys = Layout({{'z', 0, 0}});
  // The square of 1e20 is beyond the range of int32 and of float, so no threshold can be formed
  // from it.
  huge_keys.set_default_key_width(1e20f);
  huge_keys.set_default_key_height(1e20f);
  const struct {
    const char* name;
    proto::SettingType type;
    std::string setting;
    const char* error;
  } kCases[] = {
      {"zero resolution", proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(no_resolution),
       "Keyboard layout without a usable resolution: 0 x 127 pixels per inch."},
      {"negative resolution", proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(negative_resolution),
       "Keyboard layout without a usable resolution: 127 x -160 pixels per inch."},
      {"key size beyond an int32 threshold", proto::KEYBOARD_LAYOUT_SETTING,
       LayoutSetting(huge_keys), "Keyboard layout with an unusable default key size: 1e+20 x 1e+20."},
      {"layout does not parse", proto::KEYBOARD_LAYOUT_SETTING, "\x0a\x07\x2a",
       "Parse keyboard layout setting failed."},
      {"touch setting does not parse", proto::TOUCH_SPATIAL_DECODER_SETTING, "\x09\x01",
       "Parse touch spatial decoder setting failed."},
  };
  // No good setting is enrolled again between the cases, so every case relies on the state the
  // decoder has kept so far.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Enroll(c.type, c.setting);
    tools::LogCapture log;
    // A rejected setting is reported in the log only; RefreshData still returns true, so its
    // result can't be used to detect one.
    EXPECT_TRUE(decoder.RefreshData());
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error));
    EXPECT_EQ(decoder.layout().keys_size(), 7);
    std::vector<std::string> texts;
    for (const ScoredInput& input : decoder.GetNearestInputs(Touch(80, 35, 'w'))) {
      texts.push_back(input.text);
    }
    // e and w in this order need both the old layout and the old margin of 12; without the margin
    // q and a would be back.
    EXPECT_THAT(texts, ElementsAre("e", "w"));
  }
}

TEST_F(TouchSpatialDecoderTest, NoLayoutNoInputs) {
  TouchSpatialDecoder decoder(kEngineId, kUserId, &settings_);
  EXPECT_THAT(decoder.GetNearestInputs(Touch(10, 10, 'a')), IsEmpty());
  // This layout has a usable resolution and no keys, so it is accepted, unlike the first half
  // where no layout was enrolled at all.
  Enroll(proto::KEYBOARD_LAYOUT_SETTING, LayoutSetting(Layout({})));
  ASSERT_TRUE(decoder.RefreshData());
  EXPECT_THAT(decoder.GetNearestInputs(Touch(10, 10, 'a')), IsEmpty());
}

}  // namespace
}  // namespace touch_spatial_decoder_test
}  // namespace i18n_input::engine::hmm
