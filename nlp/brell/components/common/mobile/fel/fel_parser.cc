/*
 * Builds a tree of feature descriptors by recursive descent with one item of lookahead. NextItem
 * scans an item into item_type_ and item_text_, and the parsing methods decide on that item alone.
 * ParseFeature and ParseParameter are entered with the first item of their construct current and,
 * on success, leave the first item after it current. An error is logged where it is found and
 * false travels up through the callers. Nodes are attached to the result before they are parsed,
 * so a failed parse leaves a partial tree.
 */
#include "nlp/brell/components/common/mobile/fel/fel_parser.h"

#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/common/mobile/lite_strings.h"

namespace nlp_brell {
namespace mobile {
namespace {

// C-locale classes: bytes of 0x80 and above belong to none.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return IsAlpha(c) || c == '_' || c == '/'; }
bool IsNameChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '/';
}

}  // namespace

void FELParser::Initialize(const std::string& source) {
  source_ = source;
  current_ = 0;
  line_number_ = 1;
  line_start_ = 0;
  item_start_ = 0;
  item_line_number_ = 1;
  item_type_ = END;
  item_text_.clear();
}

char FELParser::CurrentChar() const {
  if (current_ >= source_.size()) {
    BRELL_LOG(ERROR) << "Unsafe char read";
    return '\0';
  }
  return source_[current_];
}

// Scanning moves only through here, so that line_number_ and line_start_ stay right, also for
// newlines inside quoted strings.
void FELParser::Next() {
  if (AtEnd()) return;
  if (source_[current_] == '\n') {
    ++line_number_;
    line_start_ = current_ + 1;
  }
  ++current_;
}

bool FELParser::NextItem() {
  // White space and comments.
  while (!AtEnd()) {
    const char c = source_[current_];
    if (IsSpace(c)) {
      Next();
    } else if (c == '#') {
      while (!AtEnd() && source_[current_] != '\n') Next();
    } else {
      break;
    }
  }
  item_start_ = current_;
  item_line_number_ = line_number_;
  item_text_.clear();
  if (AtEnd()) {
    item_type_ = END;
    return true;
  }
  const char c = source_[current_];
  // The scan is loose: 1.5 or a lone sign is a NUMBER too. A named parameter keeps such text as it
  // is, while a positional argument still has to pass LiteAtoi.
  if (IsDigit(c) || c == '-' || c == '+') {
    item_type_ = NUMBER;
    Next();
    while (!AtEnd() && (IsDigit(source_[current_]) || source_[current_] == '.')) {
      Next();
    }
    item_text_ = source_.substr(item_start_, current_ - item_start_);
    return true;
  }
  if (c == '"') {
    item_type_ = STRING;
    Next();
    const size_t start = current_;
    // CurrentChar is asked before AtEnd, so an open string logs "Unsafe char read" ahead of
    // "Unterminated string", an order the test checks. There are no escapes: the next quote ends
    // the string, and newlines may lie inside.
    while (CurrentChar() != '"') {
      if (AtEnd()) {
        ReportError("Unterminated string");
        return false;
      }
      Next();
    }
    item_text_ = source_.substr(start, current_ - start);
    Next();
    return true;
  }
  if (IsNameStart(c)) {
    item_type_ = NAME;
    while (!AtEnd() && IsNameChar(source_[current_])) Next();
    item_text_ = source_.substr(item_start_, current_ - item_start_);
    return true;
  }
  // A single character is its own type. Without the step through unsigned char, byte 0xFF could
  // become -1, which is NAME.
  item_type_ = static_cast<unsigned char>(c);
  item_text_ = std::string(1, c);
  Next();
  return true;
}

void FELParser::ReportError(const std::string& message) {
  // In "a = b" the item = starts at byte 2 of a line starting at 0, which gives position 3. The
  // text shown is "a =", since current_ is already past the item.
  const long position =
      static_cast<long>(item_start_) - static_cast<long>(line_start_) + 1;
  const std::string line = source_.substr(line_start_, current_ - line_start_);
  BRELL_LOG(ERROR) << "Error in feature model, line " << item_line_number_
                   << ", position " << position << ": " << message << "\n    "
                   << line << " <--HERE";
}

bool FELParser::Parse(const std::string& source,
                      FeatureExtractorDescriptor* result) {
  Initialize(source);
  if (!NextItem()) return false;
  while (item_type_ != END) {
    if (item_type_ == '=') {
      ReportError("Invalid syntax: feature expected");
      return false;
    }
    if (item_type_ != NAME) {
      ReportError("Feature type name expected");
      return false;
    }
    if (!ParseFeature(result->add_feature())) return false;
  }
  return true;
}

bool FELParser::ParseFeature(FeatureFunctionDescriptor* result) {
  result->set_type(item_text_);
  if (!NextItem()) return false;

  if (item_type_ == '(') {
    if (!NextItem()) return false;
    if (item_type_ == ')') {
      ReportError("Syntax error in parameter list");
      return false;
    }
    for (;;) {
      if (!ParseParameter(result)) return false;
      if (item_type_ != ',') break;
      if (!NextItem()) return false;
    }
    if (item_type_ != ')') {
      ReportError(") expected");
      return false;
    }
    if (!NextItem()) return false;
  }

  if (item_type_ == ':') {
    if (!NextItem()) return false;
    if (item_type_ != NAME && item_type_ != STRING) {
      ReportError("Feature name expected");
      return false;
    }
    result->set_name(item_text_);
    if (!NextItem()) return false;
  }

  if (item_type_ == '{') {
    if (!NextItem()) return false;
    // The end of the text is no NAME, so an open block fails inside the loop instead of running
    // on.
    while (item_type_ != '}') {
      if (item_type_ != NAME) {
        ReportError("Feature type name expected");
        return false;
      }
      if (!ParseFeature(result->add_feature())) return false;
    }
    if (!NextItem()) return false;
  } else if (item_type_ == '.') {
    if (!NextItem()) return false;
    if (item_type_ != NAME) {
      ReportError("Feature type name expected");
      return false;
    }
    // A dot takes exactly one feature, whose own dot recurses. In "a.b c" the c is therefore a
    // sibling of a, not a child.
    if (!ParseFeature(result->add_feature())) return false;
  }
  return true;
}

bool FELParser::ParseParameter(FeatureFunctionDescriptor* result) {
  if (item_type_ == NUMBER) {
    int argument;
    // A leading zero means octal: 010 gives 8, and 08 fails, as does 1.5.
    if (!LiteAtoi(item_text_, &argument)) {
      ReportError("Unable to parse number");
      return false;
    }
    result->set_argument(argument);
    return NextItem();
  }
  if (item_type_ == NAME) {
    // Copied because the next NextItem overwrites item_text_.
    const std::string name = item_text_;
    if (!NextItem()) return false;
    if (item_type_ != '=') {
      ReportError("= expected");
      return false;
    }
    if (!NextItem()) return false;
    if (item_type_ != NAME && item_type_ != NUMBER && item_type_ != STRING) {
      ReportError("Parameter value expected");
      return false;
    }
    Parameter* parameter = result->add_parameter();
    parameter->set_name(name);
    parameter->set_value(item_text_);
    return NextItem();
  }
  ReportError("Syntax error in parameter list");
  return false;
}

}  // namespace mobile
}  // namespace nlp_brell
