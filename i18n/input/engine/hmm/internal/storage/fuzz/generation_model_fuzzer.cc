// Runs the generation model's merged lookups over arbitrary bytes taken as a
// downloaded StaticDictionary image (its value payloads of any width are
// what the merged iterators decode); the last bytes serve as queries. The
// image is enrolled under three data ids, as a system, a user and an
// optional dictionary, so every merge rule meets the same entries.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

// Serves both the token and the word iterators, which share these calls. The cap of 1000 entries
// bounds the time spent per push, so the iterator may be left before it is done. The id vector is
// reused and emptied after each entry, so no ids carry over.
template <typename It>
void ReadAll(It* it) {
  GenerationModelInterface::EntryData entry;
  std::string word;
  std::vector<uint64_t> ids;
  for (int n = 0; !it->Done() && n < 1000; it->Next(), ++n) {
    it->GetEntryData(&entry);
    it->GetWord(&word);
    it->GetTokenIds(&ids);
    ids.clear();
  }
}

// GetEntryData has to come first in each round, because the path and weight calls use the path_key
// it fills in.
void ReadAllBFS(GenerationModelInterface::BFSIterator* it) {
  GenerationModelInterface::EntryData entry;
  std::string word;
  std::vector<lib::lattice::EdgeStub> path;
  float weight = 0;
  for (int n = 0; !it->Done() && n < 1000; it->Next(), ++n) {
    it->GetEntryData(&entry);
    it->GetWord(&word);
    it->GetReversedLatticeEdgePath(entry.path_key, &path);
    it->GetPathWeight(entry.path_key, &weight);
  }
}

}  // namespace

// Limits logging to fatal messages, since refused images would otherwise flood the output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The query overlaps the image rather than being cut from it: 10 input bytes give a 10-byte
  // image and a query starting at byte 4. With 6 bytes or fewer the whole input is the query, and
  // the test keeps size - 6 from wrapping around.
  const absl::string_view query = bytes.substr(size > 6 ? size - 6 : 0);
  DataManager data_manager;
  SettingManager settings;
  proto::DictionaryDataSetting setting;
  const struct {
    const char* id;
    proto::DictionaryDataSetting::DictionaryType type;
    proto::DataSourceType source;
  } items[] = {{"system", proto::DictionaryDataSetting::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY},
               {"user", proto::DictionaryDataSetting::USER_DICTIONARY, proto::USER_DICTIONARY},
               {"optional", proto::DictionaryDataSetting::OPTIONAL_DICTIONARY,
                proto::CONTACT_DICTIONARY}};
  // The data id ties the two halves together: the bytes are enrolled under it in the data manager,
  // and the setting item with the same id says which dictionary and source type they count as.
  for (const auto& item : items) {
    data_manager.EnrollData(item.id, DataInfo(proto::STATIC_DICTIONARY_DATA,
                                              chunk_bytes::ChunkOf(bytes)));
    auto* added = setting.add_item();
    added->set_data_id(item.id);
    added->set_dictionary_type(item.type);
    added->set_data_source(item.source);
  }
  // The model below is built with the same "e", "u" and setting type, which is how it finds this
  // list.
  settings.EnrollSetting("e", "u", proto::DECODING_DICTIONARY_DATA_SETTING,
                         setting.SerializeAsString());
  GenerationModel model(&data_manager, &settings, "e", "u",
                        proto::DECODING_DICTIONARY_DATA_SETTING);
  // Both managers must be filled before this call, which picks up the enrolled dictionaries. A
  // count of zero means there is nothing to look up.
  model.RefreshData();
  if (model.GetDictionaryNumber() == 0) return 0;

  for (auto type : {DictionaryInterface::kExactMatch, DictionaryInterface::kPrefixMatch}) {
    // The iterators are declared after the model and so are released before it.
    scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> token(
        model.GetTokenIterator(type));
    scoped_destroyable_ptr<GenerationModelInterface::WordIterator> word(model.GetWordIterator(type));
    // The token iterator is never popped, so it grows by one byte per round, while the word
    // iterator holds one prefix at a time. For the query "the", tokens are pushed as "t", "h", "e"
    // and words as "t", "th", "the".
    for (size_t i = 0; i < query.size(); ++i) {
      token->PushTokenString(-1, query.substr(i, 1));
      ReadAll(token.get());
      word->PushWord(query.substr(0, i + 1));
      ReadAll(word.get());
      word->Pop();
    }
  }
  for (int32_t max_entries : {0, 3}) {
    GenerationModelInterface::BFSIteratorOptions options;
    options.lookup_type = DictionaryInterface::kPrefixMatch;
    options.max_entries = max_entries;
    scoped_destroyable_ptr<GenerationModelInterface::BFSIterator> keys(
        model.GetBFSTokenIterator(options));
    scoped_destroyable_ptr<GenerationModelInterface::BFSIterator> values(
        model.GetBFSWordIterator(options));
    // Every query byte becomes an edge from position i to i + 1, so the edges form a chain: "th"
    // gives 0 to 1 for "t" and 1 to 2 for "h". An edge is added before the entries for its end are
    // prepared, and the ends only rise.
    for (size_t i = 0; i < query.size(); ++i) {
      BFSIteratorInput input;
      input.start = static_cast<int32_t>(i);
      input.end = static_cast<int32_t>(i + 1);
      input.weight = -1.0f;
      input.key = query.substr(i, 1);
      for (auto* it : {keys.get(), values.get()}) {
        it->Add(-1, input);
        it->PrepareEntries(input.end);
        ReadAllBFS(it);
      }
    }
  }
  return 0;
}
