// Writes seed keyboard-layout settings for the touch spatial decoder fuzz
// target into the directory named by the first argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  i18n_input::engine::hmm::proto::KeyboardLayoutSetting setting;
  keyboard::decoder::KeyboardLayout* layout = setting.mutable_keyboard_layout();
  layout->set_default_key_width(50);
  layout->set_default_key_height(60);
  layout->set_x_resolution(160);
  layout->set_y_resolution(160);
  const std::string row = "qwertyuiop";
  for (size_t i = 0; i < row.size(); ++i) {
    keyboard::decoder::Key* key = layout->add_keys();
    key->set_code(row[i]);
    // Keys are 50 wide, so the centres fall at 25, 75 and on to 475 for the tenth key; y = 30 is
    // the middle of a 60 high row.
    key->set_x(25 + 50 * i);
    key->set_y(30);
  }
  keyboard::decoder::Key* removed = layout->add_keys();
  removed->set_code(' ');
  // Puts an entry with the removed flag into the seed, next to the ordinary keys.
  removed->set_removed(true);
  // A key with a code alone: its coordinates stay unset and read as 0.
  layout->add_keys()->set_code(10);
  std::ofstream out(std::string(argv[1]) + "/layout.bin", std::ios::binary);
  out << setting.SerializeAsString();
  return out ? 0 : 1;
}
