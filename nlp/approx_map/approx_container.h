// The container layout shared by every approximate map:
//
//   "APPROX00"            8 bytes, then padding
//   L                     u32, the byte length of the parameter message
//   parameters            L bytes: StructuredParams (n-gram maps) or
//                         ApproxParams (string maps), then padding of L + 4
//   the map's own data
//
// and the validation of the two parameter messages.

#ifndef NLP_APPROX_MAP_APPROX_CONTAINER_H_
#define NLP_APPROX_MAP_APPROX_CONTAINER_H_

#include "nlp/approx_map/approx_params.pb.h"
#include "nlp/approx_map/input_reader.h"

namespace nlp {

// The eight bytes that open every container.
inline constexpr char kApproxContainerFileCode[] = "APPROX00";

class ApproxContainer {
 public:
  virtual ~ApproxContainer() = default;

  // Reads the file code and its padding (whatever the code) and tells
  // whether it is "APPROX00". A null reader is a programming error.
  static bool IsApproxContainerFile(approx_map::InputReader* reader, int padding_factor);

  // Read the length-prefixed parameter message and its padding.
  static bool LoadApproxParams(approx_map::InputReader* reader, int padding_factor,
                               ApproxParams* params);
  static bool LoadStructuredParams(approx_map::InputReader* reader, int padding_factor,
                                   StructuredParams* params);

  // Log a warning for every broken rule; false when any is broken.
  static bool ValidateApproxParams(const ApproxParams& params);
  static bool ValidateStructuredParams(const StructuredParams& params);
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_APPROX_CONTAINER_H_
