/*
 * Turns the description of a stored item into a loaded model, or into a status that says why there
 * is none. Create calls CreateOrError, which takes the first source that is set: a file path, then
 * an open descriptor, then a chunk already in memory. Each source is wrapped in a loader and given
 * to CreateModel, which finds the class through the data type table and fetches the bytes only
 * once a class is known. A file path has a second route, CreateModelFromFile, for classes that
 * open the file themselves. The status of the latest Create stays in last_error_ until the next
 * call.
 */
#include "i18n/input/engine/hmm/internal/storage/generic_data_model_creator.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "absl/strings/str_cat.h"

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
// The table is indexed directly by the enum value, so a type added without a row would read past
// its end. This checks the number of rows, not their order: a row put in the wrong place still
// compiles and gives two types the wrong class.
static_assert(sizeof(kDataTypeClasses) / sizeof(kDataTypeClasses[0]) ==
                  proto::DataType_ARRAYSIZE,
              "one row per data type");

// The item's bytes; run at most once per creation, and only when a class is
// to be loaded.
using ChunkLoader = std::function<MemoryChunk()>;
using ModelOrError = absl::StatusOr<std::unique_ptr<DataModelInterface>>;

absl::Status NoClass(const DataInfo& info) {
  return absl::FailedPreconditionError(
      absl::StrCat("the data type ", static_cast<int>(info.data_type), " has no model class"));
}

// Resolves the class of the item and loads it from the loader's chunk.
ModelOrError CreateModel(const DataInfo& info, const ChunkLoader& loader) {
  // The loader is called inside the cases that load something, so a type without a class returns
  // its error with nothing mapped. CreateOrError relies on this when it takes an unset size to
  // mean that no bytes were obtained.
  const DataTypeClass type_class = GetDataTypeClass(info.data_type);
  switch (type_class.source) {
    case DataTypeClass::kNone:
      break;
    case DataTypeClass::kHeader:
      return storage_utils::LoadModelWithNameHeader(loader(), info.load_option, nullptr);
    case DataTypeClass::kSpecified:
      return storage_utils::LoadModelFromMemoryChunkByName(loader(), info.type_name,
                                                           info.load_option, nullptr);
    case DataTypeClass::kNamed:
      return storage_utils::LoadModelFromMemoryChunkByName(loader(), type_class.name,
                                                           info.load_option, nullptr);
  }
  // Reached through the break of kNone. The switch has no default, which lets a compiler warn when
  // a new Source value is not handled.
  return NoClass(info);
}

// The same for a file that is not mapped: a named class is asked to load the
// file itself; the header types read mapped bytes only.
ModelOrError CreateModelFromFile(const DataInfo& info) {
  const DataTypeClass type_class = GetDataTypeClass(info.data_type);
  switch (type_class.source) {
    case DataTypeClass::kNone:
      break;
    case DataTypeClass::kHeader:
      // The code matters here: NotReadThisWay accepts Unimplemented, so CreateOrError goes on to
      // explain why mapping failed instead of reporting damaged data.
      return absl::UnimplementedError("a type-name header is read from mapped bytes only");
    case DataTypeClass::kSpecified:
      return storage_utils::LoadModelFromFileByName(info.type_name, info.data_path,
                                                    info.load_option);
    case DataTypeClass::kNamed:
      return storage_utils::LoadModelFromFileByName(type_class.name, info.data_path,
                                                    info.load_option);
  }
  return NoClass(info);
}

// A class that does not read this kind of source says so with these codes.
bool NotReadThisWay(const absl::Status& status) {
  // These two codes decide whether CreateOrError tries the next route or stops with DataLoss. A
  // model that returns one of them for corrupt content would have its file reported as
  // unsupported, not as damaged.
  return absl::IsUnimplemented(status) || absl::IsFailedPrecondition(status);
}

// What keeps the file at `path` from being mapped.
std::string UnmappableFile(const std::string& path) {
  // Runs after the mapping has already failed and looks at the file afresh, so it describes the
  // file as it is now. The checks go from the most basic to the least: existence and access, then
  // kind, then size. stat follows symbolic links, so a link to a regular file passes the S_ISREG
  // check.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? "the file does not exist"
                           : absl::StrCat("the file cannot be read: ", std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_size == 0) return "the file is empty (0 bytes)";
  return absl::StrCat("the file (", st.st_size, " bytes) cannot be mapped");
}

DataModelCreatorInterfaceRegisterer::Creator NewGenericDataModelCreator() {
  return [](DataModelCreatorInterface::Delegate* delegate) {
    return std::unique_ptr<DataModelCreatorInterface>(new GenericDataModelCreator(delegate));
  };
}

// The initializer runs during static initialization for its side effect, which makes the creator
// available under its name without any call from other code. The value itself carries no
// information.
const bool kRegistered = [] {
  DataModelCreatorInterfaceRegisterer::RegisterStatically("GenericDataModelCreator", __FILE__,
                                                          NewGenericDataModelCreator());
  return true;
}();

}  // namespace

DataTypeClass GetDataTypeClass(proto::DataType data_type) {
  // Must come before the indexing: a value cast from an integer can lie outside the table. With 44
  // rows the last index is 43, so 44 and -1 both end here and give kNone.
  if (!proto::DataType_IsValid(data_type)) return kNoClass;
  return kDataTypeClasses[data_type];
}

std::unique_ptr<DataModelInterface> GenericDataModelCreator::Create(const std::string&,
                                                                    const DataInfo* info) {
  // info is dereferenced without a check, so callers must pass a valid pointer.
  ModelOrError model = CreateOrError(*info);
  if (!model.ok()) {
    last_error_ = model.status();
    return nullptr;
  }
  // Clears the error of an earlier failed call, so last_error() describes the latest Create only.
  // Since each call writes this member, threads sharing a creator need their own locking.
  last_error_ = absl::OkStatus();
  return std::move(*model);
}

ModelOrError GenericDataModelCreator::CreateOrError(const DataInfo& info) const {
  if (!info.data_path.empty()) {
    const std::string& path = info.data_path;
    // Stays OK unless bytes were mapped and the class declined them; the error choice below
    // depends on that difference.
    absl::Status mapped_error;
    if (info.file_type == DataInfo::MMAP_FILE) {
      uint64_t size = 0;
      // The lambda records the chunk size on the side, because the returned status alone does not
      // tell whether mapping or loading failed. A size of 0 afterwards means the loader never ran
      // or produced no bytes.
      ModelOrError model = CreateModel(info, [&info, &size] {
        MemoryChunk chunk =
            engine::storage_utils::CreateMemoryChunkFromFileNameByMMap(info.data_path);
        size = chunk.GetSize();
        return chunk;
      });
      if (model.ok()) return model;
      if (size > 0 && !NotReadThisWay(model.status())) {
        // The bytes are there and the class reads them: they are damaged.
        return absl::DataLossError(
            absl::StrCat(path, " (", size, " bytes): ", model.status().message()));
      }
      // With no mapped bytes the status describes a load from nothing, so it is dropped and the
      // cause is worked out further down.
      mapped_error = size > 0 ? model.status() : absl::Status();
    }
    // The class reads the file itself, or says why it cannot.
    ModelOrError model = CreateModelFromFile(info);
    if (model.ok()) return model;
    // Any other code means the class did try to read the file and failed, so its own words are
    // kept and reported as data loss.
    if (!NotReadThisWay(model.status())) {
      return absl::DataLossError(absl::StrCat(path, ": ", model.status().message()));
    }
    // Neither way reads it: say why the mapped bytes were not read, else why
    // there were none.
    if (!mapped_error.ok()) {
      return absl::FailedPreconditionError(absl::StrCat(path, ": ", mapped_error.message()));
    }
    // Here no bytes were mapped. If mapping was not requested, or the type has no class, the file
    // is not to blame and the class's message is the right one.
    if (info.file_type != DataInfo::MMAP_FILE ||
        GetDataTypeClass(info.data_type).source == DataTypeClass::kNone) {
      return absl::FailedPreconditionError(absl::StrCat(path, ": ", model.status().message()));
    }
    // What remains is a type with a class whose file was to be mapped and gave no bytes. A missing
    // file and an empty one both become NotFound and differ in the message.
    return absl::NotFoundError(absl::StrCat(path, ": ", UnmappableFile(path)));
  }
  // The value -1 marks an unset descriptor, so descriptor 0 counts as a real one.
  if (info.fd != -1) {
    ModelOrError model = CreateModel(info, [&info] {
      return engine::storage_utils::CreateMemoryChunkFromFileFdByMMap(info.fd, info.offset,
                                                                      info.length);
    });
    if (model.ok()) return model;
    // Unlike the path branch, this keeps the model's status code and only puts the window in front
    // of the message.
    return absl::Status(model.status().code(),
                        absl::StrCat("the ", info.length, " bytes at offset ", info.offset,
                                     " of descriptor ", info.fd, ": ", model.status().message()));
  }
  ModelOrError model = CreateModel(info, [&info] { return info.memory_chunk; });
  // Without a class the chunk was never looked at, so its size would say nothing and the error
  // goes out unchanged.
  if (model.ok() || GetDataTypeClass(info.data_type).source == DataTypeClass::kNone) return model;
  return absl::Status(model.status().code(), absl::StrCat("its ", info.memory_chunk.GetSize(),
                                                          " bytes: ", model.status().message()));
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
