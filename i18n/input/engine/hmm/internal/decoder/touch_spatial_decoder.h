// The touch spatial decoder: one touch on an on-screen keyboard becomes the
// scored keys it may have meant. The key the platform reported and its
// neighbours are scored by the log of a two-dimensional Gaussian density of
// the touch around each key's centre; when no reported key is usable, the
// two keys nearest to the touch answer.
//
// The keyboard geometry comes from the keyboard-layout setting (type 37) and
// the scoring switches from the touch spatial-decoder setting (type 38);
// both arrive through a setting client. A setting that does not parse, and a
// layout whose resolution is not a positive number of pixels per inch (its
// millimetre scale would be infinite or meaningless), are logged and leave
// the decoder as it was. Not thread-safe: the engine serialises the calls.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOUCH_SPATIAL_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOUCH_SPATIAL_DECODER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/decoder/touch_point.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The Gaussian of one key, in millimetres.
struct GaussianEstimator {
  double mean_x = 0;
  double mean_y = 0;
  double inverse_variance_x = 0;
  double inverse_variance_y = 0;
  double normalizer = 0;
  double log_normalizer = 0;

  // The log density at (x, y) millimetres.
  double Score(double x, double y) const;
};

class TouchSpatialDecoder : public SettingDelegate {
 public:
  static constexpr proto::SettingType kSettingTypes[] = {proto::KEYBOARD_LAYOUT_SETTING,
                                                         proto::TOUCH_SPATIAL_DECODER_SETTING};

  // Subscribes to both settings for (engine id, user id) and takes them
  // once. The manager is not owned and must outlive the decoder.
  TouchSpatialDecoder(absl::string_view engine_id, absl::string_view user_id,
                      SettingManagerInterface* setting_manager);
  ~TouchSpatialDecoder() override = default;
  TouchSpatialDecoder(const TouchSpatialDecoder&) = delete;
  TouchSpatialDecoder& operator=(const TouchSpatialDecoder&) = delete;

  // Takes the settings that changed since the last refresh.
  bool RefreshData() { return setting_client_.RefreshSetting(); }

  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;
  void AfterSettingsChanged() override;

  // The keys the touch may have meant, each as its typed text with its
  // score; empty without a layout.
  std::vector<ScoredInput> GetNearestInputs(const keyboard::decoder::TouchPoint& point) const;

  // The layout as loaded: removed keys left out, default sizes filled in.
  const keyboard::decoder::KeyboardLayout& layout() const {
    return keyboard_layout_setting_.keyboard_layout();
  }
  int32_t neighbour_threshold() const { return neighbour_threshold_; }
  // Per key, the indexes of its neighbours, ascending, the key included.
  const std::vector<std::vector<int32_t>>& nearby_keys() const { return nearby_keys_; }

 private:
  void OnKeyboardLayoutSettingChanged(const std::string& setting);
  void OnTouchSpatialDecoderSettingChanged(const std::string& setting);
  void UpdateNearbyKeys();
  void UpdateGaussianEstimators();
  // The score of key `index` for a touch at (x, y) millimetres.
  float KeyScore(int index, double x, double y) const;

  proto::KeyboardLayoutSetting keyboard_layout_setting_;
  double mm_per_pixel_x_ = 0;
  double mm_per_pixel_y_ = 0;
  int32_t neighbour_threshold_ = 0;
  double score_margin_ = 0;
  bool exact_mode_ = false;
  std::vector<GaussianEstimator> estimators_;
  std::vector<std::vector<int32_t>> nearby_keys_;
  SettingClient setting_client_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOUCH_SPATIAL_DECODER_H_
