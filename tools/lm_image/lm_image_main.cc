// lm_image_writer: ARPA text in, language-model image out (see
// lm_image_command.h).
#include <iostream>

#include "tools/lm_image/lm_image_command.h"

int main(int argc, char** argv) {
  return tools::lm_image::RunLmImageCommand(argc, argv, std::cout, std::cerr);
}
