// A sentence's coverage (which source words a hypothesis translated) is a
// std::vector<bool>. The search compares coverages as hash keys and scans
// them for runs of covered and uncovered words; libstdc++ does both a bit
// at a time. These do it a machine word at a time where the library is
// libstdc++ (whose bits stand in words from begin()), bit by bit elsewhere.
#ifndef NLP_VESK_MT_COVERAGE_H_
#define NLP_VESK_MT_COVERAGE_H_

#include <vector>

namespace vesk_mt {

// Equality of coverages, as operator== has it.
struct CoverageEqual {
  bool operator()(const std::vector<bool>& a, const std::vector<bool>& b) const;
};

// Makes `to` a copy of `from`, reusing its memory.
void CopyCoverage(const std::vector<bool>& from, std::vector<bool>* to);

// The first position at or after `from` whose bit is `covered`, or the
// coverage's size when none is.
int NextWithBit(const std::vector<bool>& coverage, int from, bool covered);

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_COVERAGE_H_
