#include "nlp/brell/components/common/mobile/features/offset.h"

namespace nlp_brell {
namespace mobile {

BRELL_STATIC_REGISTRATION(Offset);

}  // namespace mobile
}  // namespace nlp_brell
