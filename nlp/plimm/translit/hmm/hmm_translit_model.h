// The romanizer engine "HMMTranslitModel": romanizes through the input
// engine's HMM transliteration front end. Load describes the language's
// decoder model (a data scheme "data_scheme.jpg", a setting scheme
// "setting_scheme.jpg" and the data files the data scheme names, from the
// model directory or from the package's file handles) in a transliterator
// factory configuration, builds the factory and takes the transliterator of
// (language, "en"). ApplyModel cuts its piece of text where the script
// changes (CutIntoRuns), passes Latin text, digits and punctuation through as
// they are, runs each run of other letters through the transliterator (in
// pieces that fit the decoder's input limit: a longer run is cut where a
// word of the decoder's answer ends, so that each word reads as it does in
// a short text) and glues the pieces of each best candidate together, the
// answers joined in the order of the text with nothing in between. Chinese
// (WritesWordsApart) is written word by word instead: the words of each
// answer apart, a space between pinyin and a Latin word or number next to
// it, and full-width punctuation in its Latin form (。，：！？“” as
// . , : ! ? "") with a space after a closing mark and before an opening one.
//
// Load fails, with a status that says why, instead of leaving an engine that
// would answer every text unchanged or only in part: when the front end
// loads no transliterator for the pair (a scheme or data file missing or
// empty: the files are named), when a model that the pair's settings name
// does not load (the front end's error names the file, its size and what is
// wrong with it), and when the package's settings leave the decoder unable
// to produce whole text: a limit at 0 (input length, in-edges of the input,
// token and state lattices, Viterbi paths, states per vertex, candidates of
// several words), an unknown token decoder or input normalizer, no state
// decoder, or no decoding dictionary; and when the loaded model does not
// romanize the data set's own test words (test_words.tsv, which the data
// tool writes beside the schemes) as that file says, or leaves letters of
// them unromanized. A text the loaded decoder has no candidate for is still
// answered as it is.
//
// ApplyModel drives a decoder that keeps per-call state; calls are
// serialized by a lock of the engine.
#ifndef NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODEL_H_
#define NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODEL_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/transliteration/api/transliterator_factory.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "i18n/input/transliteration/proto/transliterator_config.pb.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

class HMMTranslitModel : public TranslitModelInterface {
 public:
  static constexpr char kHMMDataSchemeFileName[] = "data_scheme.jpg";
  static constexpr char kHMMSettingSchemeFileName[] = "setting_scheme.jpg";
  // The data set's own test words, when it has them: lines of a text, a
  // tab and its romanization, which the loaded model must give.
  static constexpr char kHMMTestWordsFileName[] = "test_words.tsv";

  HMMTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                   absl::string_view rapid_response, int top_k, absl::string_view service);
  ~HMMTranslitModel() override;

  absl::Status Load() override;
  std::string ApplyModel(absl::string_view text) const override;

  // The factory configuration Load builds for `language` (to "en"): the
  // model directory when `config` names one (with the data scheme only when
  // the file is there), else no directory and the data scheme when the
  // handle map holds it; always the setting scheme; formats "binary".
  static i18n_input::transliteration::proto::TransliteratorFactoryConfig BuildFactoryConfig(
      absl::string_view language, const TranslitModelConfig& config);

  // The best candidate as ApplyModel answers it: its space-separated pieces
  // (the words the decoder read) joined by `separator`, each piece of two or
  // more bytes losing one trailing "_".
  static std::string JoinCandidatePieces(absl::string_view best,
                                         absl::string_view separator = "");

  // Whether the romanization of `language` is written word by word (Chinese:
  // pinyin writes the words the decoder reads apart, and the punctuation of
  // Chinese text in its Latin form) rather than glued as the decoder's
  // pieces come (Korean, whose pieces are parts of the words the text
  // already writes apart).
  static bool WritesWordsApart(absl::string_view language);

  // A piece of the text ApplyModel gets, cut where the script changes: a run
  // of letters of one script other than Latin goes to the decoder; anything
  // else (Latin, digits, punctuation, symbols, bytes that are not UTF-8)
  // passes as it is. Combining marks stay with what they follow.
  struct Run {
    absl::string_view text;
    bool decode;
  };
  static std::vector<Run> CutIntoRuns(absl::string_view text);

 private:
  // ": " and the package's files that are missing or empty (the scheme
  // files and the data files the data scheme names in the package), by
  // name; empty when none is.
  std::string UnavailableFiles() const;
  // The package's setting scheme bytes; empty when it cannot be read.
  std::string ReadSettingScheme() const;
  // An error when the decoder setting in `setting_scheme` leaves a limit at 0.
  absl::Status CheckDecoderLimits(absl::string_view setting_scheme) const;
  // An error when the loaded model does not romanize the data set's test
  // words (kHMMTestWordsFileName) as the file says, leaves letters of them
  // unromanized, or the file is malformed; none for a data set without it.
  absl::Status CheckTestWords() const;
  // The bytes of a file of the data set, from the model directory or the
  // package's handles; nullopt when it is not there.
  absl::optional<std::string> ReadPackageFile(const std::string& name) const;
  // A run of letters romanized in pieces that fit the decoder's input limit,
  // cut where words end, the answers joined as they come.
  std::string DecodeRun(absl::string_view run) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // One piece that fits: the joined best candidate, or the piece itself
  // when the decoder has none.
  std::string DecodePiece(absl::string_view piece) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  // Declared in this order so that the transliterator goes first.
  std::unique_ptr<i18n_input::transliteration::TransliteratorFactory> factory_;
  mutable absl::Mutex mu_;
  std::unique_ptr<i18n_input::transliteration::TransliteratorInterface> transliterator_
      ABSL_GUARDED_BY(mu_);
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_HMM_HMM_TRANSLIT_MODEL_H_
