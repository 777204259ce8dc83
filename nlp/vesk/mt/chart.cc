/*
 * Matches runs of the sentence's surface words against the tablet's source phrases and lays an
 * edge for every unfiltered target phrase between word-boundary nodes. The constructor fixes what
 * outlasts a sentence: the rift tokens per language pair and the two marker edges. Reset stores a
 * tablet and calls Build, which replaces the old lattice and ends with ReorderingConstraints.
 * Build reads the stored tablet, so one Reset must come first.
 */
#include "nlp/vesk/mt/chart.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/vesk/mt/token_utils.h"
#include "util/logging/user_text.h"

namespace vesk_mt {
namespace {

void SetMarker(const char* marker, SrcPhrase* src, TrgPhrase* trg) {
  src->words = {marker};
  trg->words = {marker};
  trg->src_words = {marker};
  trg->s2t_alignment = 1;
  trg->t2s_alignment = 1;
  trg->filter_reason = TrgPhrasePB::NOT_FILTERED;
}

// The group number of a word's RIFT_GROUPS annotation: its first label's
// position; an annotation without labels counts as group 0.
int GroupNumber(const std::vector<const nlp::TokenAnnotation*>& annotations, int i) {
  CHECK(annotations[i] != nullptr) << "annotations[" << i << "]";
  const nlp::TokenAnnotation& annotation = *annotations[i];
  return annotation.labels_size() > 0 ? annotation.labels(0).position() : 0;
}

}  // namespace

constexpr char Chart::kSentBeg[];
constexpr char Chart::kSentEnd[];

std::string ChartEdge::Label() const {
  return absl::StrCat("SRC: ", src ? absl::StrJoin(src->words, " ") : "",
                      " TRG: ", trg ? absl::StrJoin(trg->words, " ") : "", " SPAN: ", start, " ",
                      end);
}

Chart::Chart(const ChartSpec& spec) : spec_(spec) {
  for (const ChartSpec::Config& config : spec_.config()) {
    const uint32_t id = vesk_nlp::Config(config.label()).id();
    // The key is the pair's id, so two differently written labels of one pair collide here.
    const auto inserted = rift_tokens_.emplace(id, std::set<std::string>());
    CHECK(inserted.second) << "duplicate key: " << id;
    inserted.first->second.insert(config.rift_tokens().begin(), config.rift_tokens().end());
    inserted.first->second.insert(config.extra_rift_tokens().begin(),
                                  config.extra_rift_tokens().end());
  }
  SetMarker(kSentBeg, &begin_src_, &begin_trg_);
  SetMarker(kSentEnd, &end_src_, &end_trg_);
  begin_edge_ = ChartEdge{&begin_src_, &begin_trg_, 0, -1, 0};
  // The end edge's span is a placeholder at the top of the int32 range until Build knows the
  // sentence length.
  end_edge_ = ChartEdge{&end_src_, &end_trg_, 0, 2147483646, 2147483647};
}

void Chart::Reset(const PhraseTablet& tablet) {
  if (pt_ == nullptr) {
    pt_ = std::make_unique<PhraseTablet>(tablet);
  } else {
    *pt_ = tablet;
  }
  Build();
}

void Chart::Build() {
  Clear();
  backbone_.clear();
  const std::vector<std::string> surface = GetSurfaceTokens(pt_->preproc, true);
  const int n = static_cast<int>(surface.size());
  for (int i = 0; i <= n; ++i) backbone_.push_back(NewNode(ChartNode()));

  longest_source_phrase_ = 0;
  for (const auto& entry : *pt_) {
    longest_source_phrase_ =
        std::max(longest_source_phrase_, static_cast<int>(entry.first.words.size()));
  }
  longest_start_.assign(n, 0);
  SrcPhrase key;
  for (int j = 0; j < n; ++j) {
    key.words.clear();
    for (int k = 1; k <= longest_source_phrase_ && j + k <= n; ++k) {
      key.words.push_back(surface[j + k - 1]);
      const auto it = pt_->find(key);
      // No early stop: the tablet can hold "a b" without holding "a".
      if (it == pt_->end()) continue;
      for (const auto& [trg, score] : it->second) {
        // Skipped before longest_start_ is set, so a phrase with only filtered targets does not
        // count as a start.
        if (IsFiltered(trg.filter_reason)) continue;
        longest_start_[j] = k;
        NewEdge(backbone_[j], backbone_[j + k], ChartEdge{&it->first, &trg, score, j, j + k});
      }
    }
  }

  size_t num_weights = 0;
  for (const FF& ff : pt_->ffs) num_weights += ff.weights_size();
  begin_trg_.ffs = FeatureVector(num_weights, 0);
  end_trg_.ffs = FeatureVector(num_weights, 0);
  end_edge_.start = n;
  end_edge_.end = n + 1;
  if (VLOG_USER_TEXT_IS_ON) VLOG_USER_TEXT << Print(true);
  ReorderingConstraints(surface);
}

void Chart::ReorderingConstraints(const std::vector<std::string>& surface) {
  static const std::set<std::string>* const kNoTokens = new std::set<std::string>();
  const auto found = rift_tokens_.find(pt_->config.id());
  const std::set<std::string>& tokens = found == rift_tokens_.end() ? *kNoTokens : found->second;
  const int n = static_cast<int>(surface.size());
  CHECK(backbone_.size() == surface.size() + 1);
  auto is_rift = [&](int p) { return tokens.count(surface[p]) > 0; };

  rift_.assign(n + 2, 0);
  for (int p = 0; p < n; ++p) {
    // A rift word opens a zone and so does the word after it: with "," as a rift token, "a , b c"
    // gets 1 2 3 3.
    rift_[p + 1] = rift_[p] + ((p == 0 || is_rift(p) || is_rift(p - 1)) ? 1 : 0);
  }
  rift_[n + 1] = rift_[n] + 1;
  // Without groups the walls stay at n + 2, above any value that groups can give (at most n).
  wall_.assign(n + 2, n + 2);

  const std::vector<const nlp::TokenAnnotation*> annotations =
      GetTokenAnnotations(pt_->preproc, nlp::TokenAnnotation::RIFT_GROUPS, true, true);
  CHECK(wall_.size() == annotations.size() + 2);
  // Word 0 decides for the sentence: once it has an annotation, GroupNumber's check demands one
  // for every word.
  if (n >= 1 && annotations[0] != nullptr) {
    auto boundary_before = [&](int p) {
      return GroupNumber(annotations, p) > GroupNumber(annotations, p - 1);
    };
    std::vector<int> zones = rift_;
    int c = 0;
    for (int p = 1; p < n; ++p) {
      // Tested on rift_, not on the shifted zones, so a boundary that a rift token already opened
      // is not counted twice. Groups 1 1 2 2 turn word zones 1 1 1 1 into 1 1 2 2.
      if (boundary_before(p) && rift_[p] == rift_[p + 1]) ++c;
      zones[p + 1] += c;
    }
    zones[n + 1] += c;
    rift_ = std::move(zones);

    wall_[n + 1] = 0;
    int w = 0;
    // w is the number of words that follow in the same group: groups 1 1 2 2 give 1 0 1 0. The
    // begin marker then gets the first group's size, 2.
    for (int p = n - 1; p >= 0; --p) {
      if (p == n - 1 || boundary_before(p + 1)) w = 0;
      wall_[p + 1] = w;
      ++w;
    }
    wall_[0] = w;
  }
  VLOG(1) << "rifts: " << absl::StrJoin(rift_, " ");
  VLOG(1) << "walls: " << absl::StrJoin(wall_, " ");
}

}  // namespace vesk_mt
