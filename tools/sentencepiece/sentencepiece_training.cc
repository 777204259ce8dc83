// No abseil header may be included here (see sentencepiece_training.h).
#include "tools/sentencepiece/sentencepiece_training.h"

#include "sentencepiece_trainer.h"

namespace tools {
namespace {

// Feeds the trainer from memory in vector order. It keeps a reference, so the vector must outlive
// the iterator, and it goes through the sentences once, with no way to rewind.
class VectorSentenceIterator : public sentencepiece::SentenceIterator {
 public:
  explicit VectorSentenceIterator(const std::vector<std::string>& sentences)
      : sentences_(sentences) {}
  bool done() const override { return index_ >= sentences_.size(); }
  void Next() override { ++index_; }
  // The index is not checked here; callers must see done() return false first.
  const std::string& value() const override { return sentences_[index_]; }
  // Stepping through a vector has no failure to report, so the status is always OK.
  sentencepiece::util::Status status() const override { return sentencepiece::util::Status(); }

 private:
  const std::vector<std::string>& sentences_;
  size_t index_ = 0;
};

}  // namespace

// The caller's `flags` come before the fixed ones, so a value given there wins over the default
// below. On failure the result is empty and `error` holds the reason; on success `error` is left
// untouched.
std::string TrainSentencePieceModel(const std::vector<std::string>& sentences,
                                    const std::string& flags, std::string* error) {
  VectorSentenceIterator it(sentences);
  std::string model;
  // The trainer takes the first value of a flag given twice.
  const sentencepiece::util::Status status = sentencepiece::SentencePieceTrainer::Train(
      flags +
          " --normalization_rule_name=identity --character_coverage=1.0 --num_threads=1 "
          "--minloglevel=2",
      &it, &model);
  if (!status.ok()) {
    *error = status.ToString();
    return std::string();
  }
  return model;
}

// Gives 4 * 8 * 6 = 192 sentences, the same on every call. Each round shifts the object by one, so
// a subject and verb pair meets four different objects and no sentence repeats: s = 7, v = 5,
// round = 3 picks object 15 % 8 = 7.
std::vector<std::string> SampleEnglishSentences() {
  const std::vector<std::string> subjects = {"the cat",     "a dog",       "my rat",
                                             "one bird",    "the old fox", "that small hen",
                                             "her brother", "the teacher"};
  const std::vector<std::string> verbs = {"sat on",      "ran to",     "looked at",
                                          "jumped over", "slept near", "painted"};
  const std::vector<std::string> objects = {
      "the mat",        "a log",      "the red box",  "his hat",
      "the green tree", "a warm bed", "the big pond", "the morning train"};
  std::vector<std::string> sentences;
  for (int round = 0; round < 4; ++round) {
    for (size_t s = 0; s < subjects.size(); ++s) {
      for (size_t v = 0; v < verbs.size(); ++v) {
        sentences.push_back(subjects[s] + " " + verbs[v] + " " +
                            objects[(s + v + round) % objects.size()]);
      }
    }
  }
  return sentences;
}

}  // namespace tools
