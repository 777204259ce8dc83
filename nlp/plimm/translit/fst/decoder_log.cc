/*
 * Passes decoder messages to glog, whose entries show this file's location, not the caller's.
 */
#include "nlp/plimm/translit/fst/decoder_log.h"

#include <glog/logging.h>

namespace translit {
namespace api {

void LogDecoderInfo(const std::string& message) { LOG(INFO) << message; }
void LogDecoderWarning(const std::string& message) { LOG(WARNING) << message; }

}  // namespace api
}  // namespace translit
