// Small preprocessing components for tests of the framework, registered in
// the group "nlp::PreprocComponent" (link this library whole):
//
//   PreprocTestSplit  split: cuts each piece after every `at` character
//                     (option at=<one character>, default ',').
//   PreprocTestCase   upper-cases ASCII letters of ordinary tokens: as the
//                     token text in tokenize mode, as a surface
//                     replacement in annotate mode (mode=tokenize|annotate|
//                     arbitrary; in the split phase it only counts
//                     "split-calls").
//   PreprocTestMeta   tokenize: inserts a meta token (option text=...,
//                     required) before the first token of the first
//                     segment that has tokens.
//   PreprocTestMark   annotate: appends `mark` (default ".") to the surface
//                     of each segment's last ordinary token, counting
//                     "num-marked".
//   PreprocTestFail   every entry point fails with Internal `message`
//                     (mode=...); with fail_init its initialisation fails.
//
// Option errors are InvalidArgument statuses, as for real components.
#ifndef NLP_PREPROC_INTERNAL_TESTING_TEST_COMPONENTS_H_
#define NLP_PREPROC_INTERNAL_TESTING_TEST_COMPONENTS_H_

namespace nlp {
namespace testing {

// The registered type names.
constexpr char kTestSplit[] = "PreprocTestSplit";
constexpr char kTestCase[] = "PreprocTestCase";
constexpr char kTestMeta[] = "PreprocTestMeta";
constexpr char kTestMark[] = "PreprocTestMark";
constexpr char kTestFail[] = "PreprocTestFail";

}  // namespace testing
}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_TESTING_TEST_COMPONENTS_H_
