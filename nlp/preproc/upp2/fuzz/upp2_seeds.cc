// Writes seed texts for the universal tokenizer's fuzz target into the
// directory named by the first argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const char* const kSeeds[] = {
      ("Hello, world! Don't stop at 10:30am (room 4-B): see "
       "https://example.com/a?b or mail a.b@example.org."),
      "«Bonjour» l'ami's e.g. U.S.A., 3. Mr. Smith {1}{2} #tag @user",
      "我们在2023年10月1日去了北京（天安门）。東京タワーに行きました。",
      "ภาษาไทยไม่มีการเว้นวรรค 안녕하세요 مرحبا ١٢٣ नमस्ते १२३ ሰላም፡፡",
      "a<br>b <a href=x>y</a> x<y<br> ｶﾞｷﾞ ＡＢＣ \xFF\xC0\xAF cafe\xCC\x81",
      "((((((((((((((((((((((((((((((((((((((((((((((((((((x)))))",
  };
  int i = 0;
  for (const char* seed : kSeeds) {
    // Names run from seed0.txt to seed5.txt, since i++ hands out the old value. The directory must
    // already exist: ofstream creates the file but not its parent. Binary mode keeps line-ending
    // translation away from the bytes.
    std::ofstream out(dir / ("seed" + std::to_string(i++) + ".txt"),
                      std::ios::binary);
    // Writes up to the terminating NUL, so a seed with a zero byte inside would be cut there.
    out << seed;
    if (!out) return 1;
  }
  return 0;
}
