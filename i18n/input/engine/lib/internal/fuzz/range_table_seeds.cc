// Writes seed inputs for the range-table fuzz target into the directory
// named by the first argument: images of tables made by the table's own
// edits (new, a few lists, lists after removals that left free ranges of
// lengths 1, 2 and more).
#include <cstdio>
#include <fstream>
#include <string>

#include "i18n/input/engine/lib/internal/range_table.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

int main(int argc, char** argv) {
  using i18n_input::engine::RangeTable;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (int lists = 0; lists <= 12; lists += 4) {
    RangeTable table;
    if (!table.Initialize()) return 1;
    for (int i = 0; i < lists; ++i) {
      RangeTable::Range range;
      if (!table.Insert(i, &range)) return 1;
      for (int j = 0; j < i % 5; ++j) table.Insert(100 * i + j, j, &range);
      if (i % 3 == 1) table.Remove(0, &range);
      if (i % 4 == 2) table.Remove(range);
    }
    std::ofstream out(dir + "/table_" + std::to_string(lists), std::ios::binary);
    out << i18n_input::engine::chunk_bytes::PersistedBytes(table);
    if (!out) return 1;
  }
  return 0;
}
