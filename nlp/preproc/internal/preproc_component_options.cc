#include "nlp/preproc/internal/preproc_component_options.h"

#include <glog/logging.h>

namespace nlp {

void WarnIfApplyOperation(const ExtendedPreprocOptions& options) {
  if (options.apply_operation) {
    LOG(WARNING) << "Option 'apply_operation' has been renamed "
                    "'inference_mode'";
  }
}

}  // namespace nlp
