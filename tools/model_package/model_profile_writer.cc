/*
 * Holds one JSON document that callers fill profile by profile or replace as a whole, then saves
 * it as text. AddPackage passes its profile on to SetProfile, and WriteIntoBundle passes the text
 * to WriteRawIntoBundle, which does all the file work.
 */
#include "tools/model_package/model_profile_writer.h"

#include <fstream>

namespace tools {

ModelProfileWriter& ModelProfileWriter::AddPackage(const std::string& model_name,
                                                   int64_t revision, const std::string& sha256,
                                                   std::optional<int64_t> size) {
  nlohmann::json profile = {{"RV", revision}, {"HASH", sha256}};
  if (size.has_value()) profile["SZ"] = *size;
  return SetProfile(model_name, std::move(profile));
}

ModelProfileWriter& ModelProfileWriter::SetProfile(const std::string& model_name,
                                                   nlohmann::json profile) {
  // SetDocument may have stored an array or a string, on which access by key would throw. Such a
  // value is dropped for an empty object, and the same goes for "PKG_HIGH".
  if (!document_.is_object()) document_ = nlohmann::json::object();
  if (!document_["PKG_HIGH"].is_object()) document_["PKG_HIGH"] = nlohmann::json::object();
  // A second profile for the same model name replaces the first.
  document_["PKG_HIGH"][model_name] = std::move(profile);
  return *this;
}

ModelProfileWriter& ModelProfileWriter::SetDocument(nlohmann::json document) {
  document_ = std::move(document);
  return *this;
}

std::string ModelProfileWriter::ToJSON() const { return document_.dump(2); }

absl::Status ModelProfileWriter::WriteIntoBundle(const std::filesystem::path& bundle) const {
  return WriteRawIntoBundle(bundle, ToJSON());
}

absl::Status ModelProfileWriter::WriteRawIntoBundle(const std::filesystem::path& bundle,
                                                    const std::string& text) {
  std::filesystem::path dir = bundle / kResourceBundleName;
  std::error_code ec;
  // Directories that already exist are no error here.
  std::filesystem::create_directories(dir, ec);
  if (ec) return absl::InternalError("cannot create " + dir.string());
  std::ofstream out(dir / kProfilesFileName, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the check, so that errors from the final flush are caught.
  out.close();
  if (!out) return absl::InternalError("cannot write the profiles into " + dir.string());
  return absl::OkStatus();
}

}  // namespace tools
