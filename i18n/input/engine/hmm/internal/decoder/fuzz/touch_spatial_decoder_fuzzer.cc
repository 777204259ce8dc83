// Reads arbitrary bytes as a downloaded keyboard-layout setting: the touch
// spatial decoder takes it (or refuses it) and answers touches on every key
// centre and at a corner; every answer must be the text of one key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/touch_spatial_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"

namespace {

using namespace i18n_input::engine::hmm;  // NOLINT: a small program

void Check(const std::vector<ScoredInput>& inputs) {
  for (const ScoredInput& input : inputs) {
    if (input.text.empty() || input.text.size() > 4) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  SettingManager settings;
  settings.EnrollSetting("e", "u", proto::KEYBOARD_LAYOUT_SETTING, bytes);
  // The first byte, when any, picks the scoring switches.
  proto::TouchSpatialDecoderSetting touch;
  touch.set_double_1(size > 0 ? (data[0] & 0x0f) : 0);
  touch.set_flag_2(size > 0 && (data[0] & 0x10) != 0);
  settings.EnrollSetting("e", "u", proto::TOUCH_SPATIAL_DECODER_SETTING,
                         touch.SerializeAsString());
  TouchSpatialDecoder decoder("e", "u", &settings);
  keyboard::decoder::TouchPoint point;
  for (const keyboard::decoder::Key& key : decoder.layout().keys()) {
    point.set_x(key.x());
    point.set_y(key.y());
    point.set_key_code(key.code());
    Check(decoder.GetNearestInputs(point));
  }
  point.set_x(0);
  point.set_y(0);
  point.set_key_code(-1);
  Check(decoder.GetNearestInputs(point));
  return 0;
}
