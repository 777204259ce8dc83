/*
 * Turns a touch point into typed texts with scores, using tables derived from the loaded settings.
 * The setting callbacks only check and store values; AfterSettingsChanged then rebuilds the
 * neighbour lists and, outside exact mode, the Gaussians. Both tables are indexed by a key's
 * position in the stored layout, so they have to be rebuilt whenever that layout changes.
 * GetNearestInputs first tries the reported key with its neighbours, then falls back to the
 * nearest keys. Distances are compared in pixels, while scores are computed in millimetres.
 */
#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <utility>

#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using keyboard::decoder::Key;
using keyboard::decoder::KeyboardLayout;

constexpr double kMillimetresPerInch = 25.4;
constexpr double kTwoPi = 6.28318530717958;
// Keys whose centres lie within 1.2 key sizes of a key are its neighbours.
constexpr double kNearbyKeyFactor = 1.44;
// The largest key size whose square fits an int32.
constexpr double kMaxKeySize = 46340;

// Codes below 32 and 127 are controls; codes that are no Unicode scalar
// value cannot be typed as text.
bool IsDecodableCode(int32_t code) {
  return code >= 32 && code != 127 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

double Square(double v) { return v * v; }

// The squared distance, pixels, from (x, y) to the nearest point of `key`.
double SquaredDistanceToEdge(double x, double y, const Key& key) {
  // Key positions are centres, and a point inside the key has distance 0. For a key 8 wide centred
  // at x = 10, a touch at x = 17 on the same row is clamped to 14 and gives 9.
  const double half_width = key.width() / 2;
  const double half_height = key.height() / 2;
  // Not std::clamp: a layout may give a key a negative size.
  const double clamped_x = std::min(std::max(x, key.x() - half_width), key.x() + half_width);
  const double clamped_y = std::min(std::max(y, key.y() - half_height), key.y() + half_height);
  return Square(x - clamped_x) + Square(y - clamped_y);
}

bool IsUsableResolution(float pixels_per_inch) {
  return std::isfinite(pixels_per_inch) && pixels_per_inch > 0;
}

}  // namespace

double GaussianEstimator::Score(double x, double y) const {
  // The log form needs no exponential, so a distant touch does not underflow to zero. The score is
  // highest at the key's centre, where it equals log_normalizer.
  return log_normalizer -
         0.5 * (Square(x - mean_x) * inverse_variance_x + Square(y - mean_y) * inverse_variance_y);
}

TouchSpatialDecoder::TouchSpatialDecoder(absl::string_view engine_id, absl::string_view user_id,
                                         SettingManagerInterface* setting_manager)
    : setting_client_(setting_manager, engine_id, user_id, kSettingTypes,
                      static_cast<int>(std::size(kSettingTypes)), this) {
  // The refresh may call back into this object. setting_client_ is the last member declared, so
  // the fields that the callbacks write are already initialised.
  setting_client_.RefreshSetting();
}

void TouchSpatialDecoder::OnSettingChanged(proto::SettingType type, const std::string& setting) {
  switch (type) {
    case proto::TOUCH_SPATIAL_DECODER_SETTING:
      OnTouchSpatialDecoderSettingChanged(setting);
      break;
    case proto::KEYBOARD_LAYOUT_SETTING:
      OnKeyboardLayoutSettingChanged(setting);
      break;
    default:
      break;
  }
}

void TouchSpatialDecoder::AfterSettingsChanged() {
  // Both settings matter here: the layout supplies the keys and the threshold, and exact_mode_
  // picks the neighbour test. Rebuilding inside the separate callbacks could combine a new layout
  // with an old mode.
  UpdateNearbyKeys();
  if (!exact_mode_) UpdateGaussianEstimators();
}

void TouchSpatialDecoder::OnKeyboardLayoutSettingChanged(const std::string& setting) {
  if (setting.empty()) return;
  // Everything is checked on this local copy, and the members are written only at the end, so a
  // refused layout leaves the previous one whole.
  proto::KeyboardLayoutSetting parsed;
  if (!parsed.ParseFromString(setting)) {
    LOG(ERROR) << "Parse keyboard layout setting failed.";
    return;
  }
  KeyboardLayout* layout = parsed.mutable_keyboard_layout();
  if (!IsUsableResolution(layout->x_resolution()) || !IsUsableResolution(layout->y_resolution())) {
    LOG(ERROR) << "Keyboard layout without a usable resolution: " << layout->x_resolution()
               << " x " << layout->y_resolution() << " pixels per inch.";
    return;
  }
  auto* keys = layout->mutable_keys();
  // Removed keys must go before any table is built, since the tables use positions in the
  // shortened list.
  keys->erase(std::remove_if(keys->begin(), keys->end(), [](const Key& key) { return key.removed(); }),
              keys->end());
  for (Key& key : *keys) {
    // Only an absent size is filled in; an explicit zero stays.
    if (!key.has_width()) key.set_width(layout->default_key_width());
    if (!key.has_height()) key.set_height(layout->default_key_height());
  }
  // The neighbour threshold is the smaller default key size, truncated,
  // squared; it must fit an int32.
  const double key_size =
      std::trunc(std::min(layout->default_key_width(), layout->default_key_height()));
  // 46340 squared is 2147395600, which fits, while 46341 squared does not. The negated comparison
  // also refuses a NaN size. Defaults of 60.7 x 48.9 give 48 and a threshold of 2304.
  if (!(std::abs(key_size) <= kMaxKeySize)) {
    LOG(ERROR) << "Keyboard layout with an unusable default key size: "
               << layout->default_key_width() << " x " << layout->default_key_height() << ".";
    return;
  }
  // At 254 pixels per inch, one pixel is 0.1 mm.
  mm_per_pixel_x_ = kMillimetresPerInch / layout->x_resolution();
  mm_per_pixel_y_ = kMillimetresPerInch / layout->y_resolution();
  // `layout` points into `parsed`, so the move has to follow its last use.
  keyboard_layout_setting_ = std::move(parsed);
  neighbour_threshold_ = static_cast<int32_t>(key_size * key_size);
}

void TouchSpatialDecoder::OnTouchSpatialDecoderSettingChanged(const std::string& setting) {
  proto::TouchSpatialDecoderSetting parsed;
  if (!parsed.ParseFromString(setting)) {
    LOG(ERROR) << "Parse touch spatial decoder setting failed.";
    return;
  }
  score_margin_ = parsed.double_1();
  exact_mode_ = parsed.flag_2();
}

void TouchSpatialDecoder::UpdateNearbyKeys() {
  const auto& keys = layout().keys();
  nearby_keys_.assign(keys.size(), {});
  for (int i = 0; i < keys.size(); ++i) {
    for (int j = 0; j < keys.size(); ++j) {
      // Measures from the centre of key j to the rectangle of key i, so with unequal sizes i can
      // list j without j listing i. With a threshold of 2304 the limit is 3317.76, or 57.6 pixels.
      // In exact mode the centre must lie on key i itself.
      const double distance = SquaredDistanceToEdge(keys[j].x(), keys[j].y(), keys[i]);
      const bool nearby = exact_mode_ ? distance == 0
                                      : distance < kNearbyKeyFactor * neighbour_threshold_;
      // The key is added explicitly because a threshold of 0 would exclude even itself.
      if (j == i || nearby) nearby_keys_[i].push_back(j);
    }
  }
}

void TouchSpatialDecoder::UpdateGaussianEstimators() {
  estimators_.clear();
  estimators_.reserve(layout().keys_size());
  for (const Key& key : layout().keys()) {
    const double width = key.width() * mm_per_pixel_x_;
    const double height = key.height() * mm_per_pixel_y_;
    GaussianEstimator estimator;
    estimator.mean_x = key.x() * mm_per_pixel_x_;
    estimator.mean_y = key.y() * mm_per_pixel_y_;
    // The variance grows with the key size: a width of 6 mm gives 1.68 + 0.0075 * 81 = 2.2875. The
    // constant term keeps the divisions below finite for a key of zero size.
    const double variance_x = 1.68 + 0.0075 * Square(1.5 * width);
    const double variance_y = 1.33 + 0.0108 * Square(1.5 * height);
    estimator.inverse_variance_x = 1 / variance_x;
    estimator.inverse_variance_y = 1 / variance_y;
    estimator.normalizer = 1 / (kTwoPi * std::sqrt(variance_x * variance_y));
    estimator.log_normalizer = std::log(estimator.normalizer);
    estimators_.push_back(estimator);
  }
}

float TouchSpatialDecoder::KeyScore(int index, double x, double y) const {
  // Estimators follow the layout except in exact mode, which scores nothing.
  if (index >= static_cast<int>(estimators_.size())) return 0;
  // Far from a key the log density leaves the float range.
  return static_cast<float>(std::max(estimators_[index].Score(x, y), double{-FLT_MAX}));
}

std::vector<ScoredInput> TouchSpatialDecoder::GetNearestInputs(
    const keyboard::decoder::TouchPoint& point) const {
  const auto& keys = layout().keys();
  const double touch_x = point.x() * mm_per_pixel_x_;
  const double touch_y = point.y() * mm_per_pixel_y_;
  std::vector<ScoredInput> inputs;

  int reported = -1;
  for (int i = 0; i < keys.size(); ++i) {
    // If several keys share the code, the first one counts as reported.
    if (keys[i].code() == point.key_code()) {
      reported = i;
      break;
    }
  }
  if (reported >= 0 && reported < static_cast<int>(nearby_keys_.size())) {
    std::vector<std::pair<float, int>> candidates;  // (score, key)
    for (int j : nearby_keys_[reported]) {
      if (!IsDecodableCode(keys[j].code())) {
        VLOG(1) << "Ignore non-decodable key: " << keys[j].code();
        continue;
      }
      if (exact_mode_) {
        candidates.emplace_back(0.0f, j);
        continue;
      }
      // The reported key stays however far away the touch is. A neighbour needs the touch within
      // one key size of its edge: at size 48, a distance of 47 passes and 48 does not.
      if (j != reported &&
          !(SquaredDistanceToEdge(point.x(), point.y(), keys[j]) < neighbour_threshold_)) {
        continue;
      }
      candidates.emplace_back(KeyScore(j, touch_x, touch_y), j);
    }
    // A margin of 0 turns pruning off. With a margin of 5 and a best score of -3, candidates below
    // -8 are dropped and one at exactly -8 stays.
    if (score_margin_ != 0) {
      double best = -1e10;
      for (const auto& candidate : candidates) best = std::max<double>(best, candidate.first);
      for (size_t i = 0; i < candidates.size();) {
        if (candidates[i].first < best - score_margin_) {
          // The last candidate fills the gap, so i stays put to examine it next. This can change
          // the order of the candidates.
          candidates[i] = candidates.back();
          candidates.pop_back();
        } else {
          ++i;
        }
      }
    }
    for (const auto& [score, key] : candidates) {
      inputs.emplace_back(string_utils::Char32ToUtf8String(keys[key].code()), score);
    }
    // If no candidate is left, the search continues below as though no key had been reported.
    if (!inputs.empty()) return inputs;
  }
  if (exact_mode_) return inputs;

  // The two decodable keys nearest to the touch: a max-heap by distance that
  // a later key enters only by being strictly nearer than its top.
  std::vector<std::pair<double, int>> nearest;  // (squared distance, key)
  int decodable = 0;
  const auto farther = [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first < b.first;
  };
  for (int i = 0; i < keys.size(); ++i) {
    if (!IsDecodableCode(keys[i].code())) continue;
    ++decodable;
    // This distance is to the key's centre, unlike the edge distance used for neighbours.
    const double distance = Square(point.x() - keys[i].x()) + Square(point.y() - keys[i].y());
    if (nearest.size() < 2) {
      nearest.emplace_back(distance, i);
      std::push_heap(nearest.begin(), nearest.end(), farther);
    } else if (distance < nearest.front().first) {
      // pop_heap moves the farther key to the back, where it is overwritten. With distances 9 and
      // 4 held, a key at 6 replaces the 9.
      std::pop_heap(nearest.begin(), nearest.end(), farther);
      nearest.back() = {distance, i};
      std::push_heap(nearest.begin(), nearest.end(), farther);
    }
  }
  // With one or two decodable keys the result follows layout order. Otherwise the heap order
  // remains, with its top, the farther key, first.
  if (decodable < 3) {
    std::sort(nearest.begin(), nearest.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
  }
  for (const auto& entry : nearest) {
    inputs.emplace_back(string_utils::Char32ToUtf8String(keys[entry.second].code()),
                        KeyScore(entry.second, touch_x, touch_y));
  }
  return inputs;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
