#include "i18n/input/engine/hmm/internal/storage/generic_data_model_creator.h"

#include <functional>

#include "i18n/input/engine/hmm/internal/storage/storage_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr DataTypeClass kNoClass = {DataTypeClass::kNone, nullptr};
constexpr DataTypeClass kHeaderClass = {DataTypeClass::kHeader, nullptr};
constexpr DataTypeClass Named(const char* name) { return {DataTypeClass::kNamed, name}; }

// Indexed by data type.
constexpr DataTypeClass kDataTypeClasses[] = {
    kNoClass,                                        // UNKNOWN_DATA_TYPE
    Named("StaticDictionary"),                       // STATIC_DICTIONARY_DATA
    Named("DoubleTrieUserDictionary"),               // USER_DICTIONARY_DATA
    Named("DoubleTrieUserDictionary"),               // OPTIONAL_DICTIONARY_DATA
    kHeaderClass,                                    // TOKEN_DICTIONARY_DATA
    kHeaderClass,                                    // TOKEN_EXPANDER_DICTIONARY_DATA
    kNoClass,                                        // DEPRECATED_BINARY_SEARCH_BIGRAM_MODEL_DATA
    Named("TrigramModel"),                           // FIXTABLE_TRIGRAM_MODEL_DATA
    Named("FixtableNgramModel"),                     // FIXTABLE_NGRAM_MODEL_DATA
    Named("ComposedNGramModelReader"),               // COMPOSED_NGRAM_MODEL_DATA
    Named("rail"),                                   // RAIL_TWIDDLER_DATA
    Named("LSAModel"),                               // LSA_MODEL_DATA
    Named("LDAModel"),                               // LDA_MODEL_DATA
    Named("TNGModel"),                               // TNG_MODEL_DATA
    Named("Context"),                                // CONTEXT_DATA
    Named("StaticDictionary"),                       // CONTEXT_ID_DICTIONARY_DATA
    Named("LetterNgramModel"),                       // LETTER_NGRAM_MODEL_DATA
    Named("PhoneticMappings"),                       // PHONETIC_MAPPINGS_DATA
    Named("DoubleLevelLanguageModel"),               // DOUBLE_LEVEL_LANGUAGE_MODEL
    Named("ConstFstNgramModel"),                     // CONST_FST_NGRAM_MODEL
    Named("ConstFst32NgramModel"),                   // CONST_FST_32_NGRAM_MODEL
    Named("VectorFstNgramModel"),                    // VECTOR_FST_NGRAM_MODEL
    Named("SingleTrieStaticDictionary"),             // SINGLE_TRIE_STATIC_DICTIONARY_DATA
    Named("SingleTrieUserDictionary"),               // SINGLE_TRIE_USER_DICTIONARY_DATA
    Named("SingleTrieUserDictionary"),               // SINGLE_TRIE_OPTIONAL_DICTIONARY_DATA
    Named("EncodedSingleTrieStaticDictionary"),      // ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_DATA
    Named("ArrayBigramModel"),                       // ARRAY_BIGRAM_MODEL_DATA
    Named("ClassNGramModel"),                        // CLASS_NGRAM_MODEL
    Named("WordIDTable"),                            // WORD_ID_TABLE_DATA
    Named("SimpleBigramModel"),                      // SIMPLE_BINARY_SEARCH_BIGRAM_MODEL_DATA
    Named("Louds8NgramModel"),                       // LOUDS_8_NGRAM_MODEL_DATA
    Named("Louds16NgramModel"),                      // LOUDS_16_NGRAM_MODEL_DATA
    Named("CompactLoudsNgramModel"),                 // COMPACT_LOUDS_NGRAM_MODEL_DATA
    Named("TensorFlowLstmModel"),                    // LSTM_MODEL_DATA
    kHeaderClass,                                    // AUTOMATIC_DATA_TYPE
    {DataTypeClass::kSpecified, nullptr},            // SPECIFIED_TYPE_NAME
    Named("TensorFlowLstmLM"),                       // LSTM_LANGUAGE_MODEL_DATA
    Named("TFPieLstmLM"),                            // LSTM_LANGUAGE_MODEL_DATA_PIE
    Named("LoudsReverse8NgramModel"),                // LOUDS_REVERSE_8_NGRAM_MODEL_DATA
    Named("LoudsReverse16NgramModel"),               // LOUDS_REVERSE_16_NGRAM_MODEL_DATA
    Named("CompactLoudsReverseNgramModel"),          // COMPACT_LOUDS_REVERSE_NGRAM_MODEL_DATA
    kHeaderClass,                                    // POLYPHONE_DICTIONARY_DATA
    Named("TFLiteLstmLM"),                           // LSTM_LANGUAGE_MODEL_DATA_TFLITE
    Named("CharIDTable"),                            // CHAR_ID_TABLE_DATA
};
static_assert(sizeof(kDataTypeClasses) / sizeof(kDataTypeClasses[0]) ==
                  proto::DataType_ARRAYSIZE,
              "one row per data type");

// The item's bytes; run at most once per creation, and only when a class is
// to be loaded.
using ChunkLoader = std::function<MemoryChunk()>;

// Resolves the class of the item and loads it from the loader's chunk.
std::unique_ptr<DataModelInterface> CreateModel(const DataInfo& info, const ChunkLoader& loader) {
  const DataTypeClass type_class = GetDataTypeClass(info.data_type);
  switch (type_class.source) {
    case DataTypeClass::kNone:
      return nullptr;
    case DataTypeClass::kHeader:
      return storage_utils::CreateModelWithNameHeader(loader(), info.load_option, nullptr);
    case DataTypeClass::kSpecified:
      return storage_utils::CreateModelFromMemoryChunkByName(loader(), info.type_name,
                                                             info.load_option, nullptr);
    case DataTypeClass::kNamed:
      return storage_utils::CreateModelFromMemoryChunkByName(loader(), type_class.name,
                                                             info.load_option, nullptr);
  }
  return nullptr;
}

// The same for a file read into memory, which this platform does not do: the
// header types get no bytes, and a named class is asked to load the file
// itself.
std::unique_ptr<DataModelInterface> CreateModelFromFile(const DataInfo& info) {
  const DataTypeClass type_class = GetDataTypeClass(info.data_type);
  switch (type_class.source) {
    case DataTypeClass::kNone:
      return nullptr;
    case DataTypeClass::kHeader:
      return storage_utils::CreateModelWithNameHeader(MemoryChunk(), info.load_option, nullptr);
    case DataTypeClass::kSpecified:
      return storage_utils::CreateModelFromFileByName(info.type_name, info.data_path,
                                                      info.load_option);
    case DataTypeClass::kNamed:
      return storage_utils::CreateModelFromFileByName(type_class.name, info.data_path,
                                                      info.load_option);
  }
  return nullptr;
}

DataModelCreatorInterfaceRegisterer::Creator NewGenericDataModelCreator() {
  return [](DataModelCreatorInterface::Delegate* delegate) {
    return std::unique_ptr<DataModelCreatorInterface>(new GenericDataModelCreator(delegate));
  };
}

const bool kRegistered = [] {
  DataModelCreatorInterfaceRegisterer::RegisterStatically("GenericDataModelCreator", __FILE__,
                                                          NewGenericDataModelCreator());
  return true;
}();

}  // namespace

DataTypeClass GetDataTypeClass(proto::DataType data_type) {
  if (!proto::DataType_IsValid(data_type)) return kNoClass;
  return kDataTypeClasses[data_type];
}

std::unique_ptr<DataModelInterface> GenericDataModelCreator::Create(const std::string&,
                                                                    const DataInfo* info) {
  if (!info->data_path.empty()) {
    if (info->file_type == DataInfo::MMAP_FILE) {
      std::unique_ptr<DataModelInterface> model = CreateModel(*info, [info] {
        return engine::storage_utils::CreateMemoryChunkFromFileNameByMMap(info->data_path);
      });
      if (model != nullptr) return model;
    }
    return CreateModelFromFile(*info);
  }
  if (info->fd != -1) {
    return CreateModel(*info, [info] {
      return engine::storage_utils::CreateMemoryChunkFromFileFdByMMap(info->fd, info->offset,
                                                                      info->length);
    });
  }
  return CreateModel(*info, [info] { return info->memory_chunk; });
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
