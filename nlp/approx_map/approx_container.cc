/*
 * Reads and checks the opening part of an approximate map: first the file code, then the
 * length-prefixed parameter message. A loader calls these in stored order on one reader, because
 * each call leaves the reader after the padding of its block, where the next block begins.
 * Validation is a separate step on the parsed message, so a message that parses can still be
 * refused.
 */
#include "nlp/approx_map/approx_container.h"

#include <glog/logging.h>

#include <cstring>
#include <string>

namespace nlp {

namespace {

template <typename Message>
bool LoadParams(approx_map::InputReader* reader, int padding_factor, Message* params) {
  CHECK(reader != nullptr);
  uint32_t size = 0;
  if (!approx_map::ReadField(reader, &size)) {
    LOG(WARNING) << "Unable to read string size";
    return false;
  }
  std::string bytes;
  if (!reader->ReadToString(&bytes, size)) {
    LOG(WARNING) << "Unable to read the parameter string";
    return false;
  }
  // The length prefix and the message are padded as one block, hence the 4 added. The sum is made
  // in 64 bits so that a size near 2^32 does not wrap.
  if (!approx_map::SkipPadding(reader, uint64_t{size} + 4, padding_factor)) return false;
  if (!params->ParseFromString(bytes)) {
    LOG(WARNING) << "Unable to parse proto from string";
    return false;
  }
  return true;
}

}  // namespace

bool ApproxContainer::IsApproxContainerFile(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  char code[8];
  if (!reader->Read(code, sizeof(code))) {
    LOG(ERROR) << "Can't read file code.";
    return false;
  }
  if (!approx_map::SkipPadding(reader, sizeof(code), padding_factor)) return false;
  // Compares eight bytes only, leaving out the terminating zero of the constant.
  return std::memcmp(code, kApproxContainerFileCode, sizeof(code)) == 0;
}

bool ApproxContainer::LoadApproxParams(approx_map::InputReader* reader, int padding_factor,
                                       ApproxParams* params) {
  return LoadParams(reader, padding_factor, params);
}

bool ApproxContainer::LoadStructuredParams(approx_map::InputReader* reader, int padding_factor,
                                           StructuredParams* params) {
  return LoadParams(reader, padding_factor, params);
}

bool ApproxContainer::ValidateApproxParams(const ApproxParams& params) {
  if (params.false_positive_rate() < 0 || params.false_negative_rate() < 0 ||
      params.misassignment_rate() < 0) {
    LOG(WARNING) << "Invalid error rate (must be non-negative).";
    return false;
  }
  if (params.max_approximation_factor() < 1.0) {
    LOG(WARNING) << "Invalid maximum approximation factor (must be >= 1.0).";
    return false;
  }
  return true;
}

// Goes on after a broken rule, so that one call can report several problems.
bool ApproxContainer::ValidateStructuredParams(const StructuredParams& params) {
  bool valid = true;
  if (params.max_key_len() < 1 || params.max_key_len() > 32) {
    LOG(WARNING) << "Invalid max key length: " << params.max_key_len();
    valid = false;
  }
  const int num_params = params.approx_params_size();
  // Entry i describes keys of length i + 1, so there can be no more entries than the longest key
  // has units: a maximum length of 5 allows 1 to 5 entries.
  if (num_params < 1 || num_params > params.max_key_len()) {
    LOG(WARNING) << "Invalid number of ApproxParams specified.";
    valid = false;
    if (num_params == 0) return false;
  }
  for (int i = 0; i < num_params; ++i) {
    if (!ValidateApproxParams(params.approx_params(i))) {
      LOG(WARNING) << "Invalid ApproxParams for length: " << (i + 1);
      valid = false;
    }
  }
  return valid;
}

}  // namespace nlp
