// Info logs of the decoder. The decoder's translation units include OpenFst,
// whose LOG and CHECK clash with glog's, so they log through these functions,
// which are defined over glog elsewhere.
#ifndef NLP_PLIMM_TRANSLIT_FST_DECODER_LOG_H_
#define NLP_PLIMM_TRANSLIT_FST_DECODER_LOG_H_

#include <string>

namespace translit {
namespace api {

void LogDecoderInfo(const std::string& message);
void LogDecoderWarning(const std::string& message);

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_FST_DECODER_LOG_H_
