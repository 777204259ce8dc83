// Writes seed texts for the text cutting fuzz target into the directory
// named by the first argument: texts of the kinds users paste (prose,
// Markdown, markup, code, lists of values) and one long line.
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
  std::string long_line;
  for (int i = 0; i < 100; ++i) long_line += "open the file notes.txt and `ls -l` <b>now</b> ";
  const std::pair<const char*, std::string> seeds[] = {
      {"prose.txt", "The door is open. Save the file as notes.txt, then run setup.py.\n"},
      {"markdown.md",
       "## Getting started\n\n> Back up the disk.\n\n1. Open it\n2) Close it\n"
       "- [ ] Back up the disk\n- [x] Done\n\n**Warning:** do *not* unplug it. "
       "Run `the house ` now.\n\n```\nls -l | sort\nmake all\n```\n\nText:\n\n"
       "    indented code\n\n~~~\nunclosed fence\n"},
      {"markup.html",
       "<p>Open <!-- the file</p><li>Close <code>x</code> &amp; Tom &amp; Jerry</li>"
       "<br/>Java(TM) 1,234.56 https://example.com/a?b=1 john@example.org /etc/hosts"},
      {"values.csv", "name,notes.txt,12\nsetup.py,{\"size\": 3},README.md\n"},
      {"long.txt", long_line},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
