// Reading rule files one rule at a time. A rule file is a serialized rule
// list: a message whose repeated field 1 holds the rules. Parsing the whole
// list at once builds an object per rule (tens of bytes of headers and
// strings for rules of a few bytes) before a rule set keeps anything; the
// rule sets instead walk the file with ForEachRule and keep only what they
// need of each rule, in memory of their own layout.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_RULE_FILE_READER_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_RULE_FILE_READER_H_

#include <functional>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "google/protobuf/message_lite.h"

namespace translating {
namespace offline {

// Parses each rule of `file`, in file order, into `rule` (the same object
// each time, cleared first) and calls `visit`. The file's other fields are
// skipped.
//
// A file is accepted exactly when parsing it as the whole rule list would
// succeed: a malformed file (a field cut short, a bad tag or wire type, an
// unbalanced group, a rule that does not parse, a string that is not valid
// UTF-8) is an invalid-argument error "<what> does not parse." (the rules
// before it have been visited). An error from `visit` ends the walk and is
// returned.
absl::Status ForEachRule(absl::string_view file, absl::string_view what,
                         google::protobuf::MessageLite* rule,
                         const std::function<absl::Status()>& visit);

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_RULE_FILE_READER_H_
