#include "nlp/vesk/mt/trans_hyp.h"

#include <cstring>
#include <new>

namespace vesk_mt {

static_assert(alignof(TransHyp) >= alignof(float), "values follow the record");
static_assert(sizeof(TransHyp) % alignof(float) == 0, "values follow the record");

void* TransHyp::operator new(size_t size, int num_values, int num_states) {
  (void)size;  // sizeof(TransHyp): the arrays follow it
  return ::operator new(StatesOffset(num_values) + sizeof(uint64_t) * num_states);
}

void TransHyp::operator delete(void* p) { ::operator delete(p); }

void TransHyp::operator delete(void* p, int, int) { ::operator delete(p); }

TransHyp::TransHyp(int num_values, int num_states) {
  std::memset(GetValues(), 0, sizeof(float) * num_values);
  std::memset(GetStates(num_values), 0, sizeof(uint64_t) * num_states);
}

}  // namespace vesk_mt
