#include "translating/offline/translator/hybrid/shaped_interpreters.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

ShapedInterpreters::ShapedInterpreters(std::unique_ptr<tflite::Interpreter> first, Build build,
                                       int capacity)
    : build_(std::move(build)), capacity_(std::max(capacity, 1)) {
  entries_.emplace_back();
  entries_.back().interpreter = std::move(first);
}

absl::StatusOr<tflite::Interpreter*> ShapedInterpreters::ForShape(const std::vector<int>& shape,
                                                                  const Prepare& prepare) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&shape](const Entry& e) { return e.prepared && e.shape == shape; });
  if (it != entries_.end()) {
    entries_.splice(entries_.begin(), entries_, it);
    return current();
  }
  // An interpreter prepared for no shape is used before a new one is built.
  it = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.prepared; });
  if (it == entries_.end()) {
    if (size() < capacity_) {
      absl::StatusOr<std::unique_ptr<tflite::Interpreter>> built = build_();
      if (!built.ok()) return built.status();
      entries_.emplace_front();
      entries_.front().interpreter = *std::move(built);
      it = entries_.begin();
    } else {
      it = std::prev(entries_.end());
    }
  }
  entries_.splice(entries_.begin(), entries_, it);
  Entry& entry = entries_.front();
  entry.prepared = false;
  absl::Status status = prepare(entry.interpreter.get());
  if (!status.ok()) return status;
  entry.prepared = true;
  entry.shape = shape;
  return current();
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
