/*
 * Turns stored settings into the app's identity and service addresses, and host facts into the
 * strings sent with a configuration request. The settings functions go through Read(), which
 * answers "" for a missing setting; the two configuration-error functions run the same chain of
 * checks and differ only in the address they look at. The getters do not validate, so a caller has
 * to ask for the configuration error first and use the values only when there is none. The device
 * functions put a placeholder such as "(null)" where the host gives no answer. The locale list is
 * the only state kept here, and its order decides which spelling of a locale is returned.
 */
#include "toolkit/remote_config/zrv_remote_config_project.h"

#include <memory>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "absl/strings/ascii.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_replace.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/http/service_url.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_settings.h"

namespace {

// Ties the two names of one setting together, so that the lookup and the error messages cannot
// name different ones.
struct Setting {
  const char* key;
  const char* env;
};

constexpr Setting kInstallationsURL{ZRVRemoteConfigInstallationsURLKey,
                                    ZRVRemoteConfigInstallationsURLEnv};
constexpr Setting kServerURL{ZRVRemoteConfigServerURLKey, ZRVRemoteConfigServerURLEnv};
constexpr Setting kProjectNumber{ZRVRemoteConfigProjectNumberKey, ZRVRemoteConfigProjectNumberEnv};
constexpr Setting kAppCode{ZRVRemoteConfigAppCodeKey, ZRVRemoteConfigAppCodeEnv};
constexpr Setting kAPIKey{ZRVRemoteConfigAPIKeyKey, ZRVRemoteConfigAPIKeyEnv};

// Missing and empty settings both come back as "", so callers need a single test for absence.
// Nothing is cached here: each call looks the setting up again.
std::string Read(const Setting& setting) {
  return ZRVSettingValue(setting.env, setting.key).value_or("");
}

// An empty text fails, although a bare loop would accept it. The characters are read as unsigned
// so that bytes above 0x7f reach the test as 128 to 255 and not as negative numbers.
bool AllOf(const std::string& text, int (*test)(int)) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

int IsDigit(int c) { return c >= '0' && c <= '9'; }
int IsHexDigit(int c) { return absl::ascii_isxdigit(static_cast<unsigned char>(c)); }

// The error of a setting that is missing or fails `valid`; none when it holds.
platform::ErrorPtr CheckSetting(const std::string& service, const Setting& setting,
                                bool (*valid)(const std::string&)) {
  std::string value = Read(setting);
  // Emptiness is tested before the format so that a missing setting gets its own message.
  // ValidAPIKey() relies on this, as it accepts an empty text.
  if (value.empty()) {
    return zrv_mlErrorWithCode_description(
        ZRVErrorCodeFailedPrecondition,
        absl::StrFormat("%s is not configured: set %s or the user default %s.", service,
                        setting.env, setting.key));
  }
  // The message names the setting but leaves its value out, which keeps a malformed API key out of
  // the error.
  if (!valid(value)) {
    return zrv_mlErrorWithCode_description(
        ZRVErrorCodeFailedPrecondition,
        absl::StrFormat("%s is misconfigured: the value of %s (%s) is malformed.", service,
                        setting.env, setting.key));
  }
  return nullptr;
}

bool ValidURL(const std::string& v) { return platform::IsAllowedServiceBaseURL(v); }
bool ValidProjectNumber(const std::string& v) { return AllOf(v, IsDigit); }
bool ValidAppCode(const std::string& v) { return AllOf(v, IsHexDigit); }
// Accepts the visible ASCII characters, 0x21 to 0x7e. Spaces, line breaks and other control
// characters are refused because the key is sent as a header field value, where a line break would
// end the field.
bool ValidAPIKey(const std::string& v) {
  for (unsigned char c : v) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// Only the address differs between the services; project number, application code and key are
// common to both. All four checks run, in the order written, before the loop looks at them, and
// the first error wins: with both the address and the key missing, the address is reported.
platform::ErrorPtr CheckService(const std::string& service, const Setting& url) {
  for (auto check : {CheckSetting(service, url, ValidURL),
                     CheckSetting(service, kProjectNumber, ValidProjectNumber),
                     CheckSetting(service, kAppCode, ValidAppCode),
                     CheckSetting(service, kAPIKey, ValidAPIKey)}) {
    if (check != nullptr) return check;
  }
  return nullptr;
}

}  // namespace

std::string ZRVRemoteConfigProject::projectNumber() { return Read(kProjectNumber); }
std::string ZRVRemoteConfigProject::projectAPIKey() { return Read(kAPIKey); }

std::string ZRVRemoteConfigProject::norvaleAppId() {
  std::string number = projectNumber();
  std::string code = Read(kAppCode);
  // Without this test a missing part would give a plausible but wrong identifier such as
  // "1::ios:abc". The format of the parts is left to CheckService().
  if (number.empty() || code.empty()) return "";
  return absl::StrFormat("%s:%s:%s:%s", "1", number, "ios", code);
}

std::string ZRVRemoteConfigProject::installationsServerBaseURL() { return Read(kInstallationsURL); }
std::string ZRVRemoteConfigProject::remoteConfigServerBaseURL() { return Read(kServerURL); }

platform::ErrorPtr ZRVRemoteConfigProject::installationsConfigurationError() {
  return CheckService("The installation service", kInstallationsURL);
}

platform::ErrorPtr ZRVRemoteConfigProject::remoteConfigConfigurationError() {
  return CheckService("The remote config service", kServerURL);
}

std::string ZRVDevice::deviceCountry() {
  std::string country = icu::Locale::getDefault().getCountry();
  // A locale without a region, such as "en", has an empty country.
  if (country.empty()) return "(null)";
  return absl::AsciiStrToLower(country);
}

std::string ZRVDevice::deviceLocale() {
  return localeForPreferredLocale(icu::Locale::getDefault().getName());
}

// Looks for the whole identifier, then for the bare language, then for the first entry of that
// language. The passes must stay in this order, from exact to loose, or "de_CH" could end up as
// "de".
std::string ZRVDevice::localeForPreferredLocale(const std::string& preferred) {
  auto normalize = [](std::string id) {
    return absl::AsciiStrToLower(absl::StrReplaceAll(id, {{"-", "_"}}));
  };
  // Both sides are normalized, so case and separator do not matter, but the entry is returned as
  // the list spells it: "pt-br" gives "pt_BR".
  std::string wanted = normalize(preferred);
  // A POSIX locale may carry a character set or modifier ("de_DE.UTF-8@euro").
  wanted = wanted.substr(0, wanted.find_first_of(".@"));
  // Also reached when the text starts with a character set or modifier, as in ".UTF-8".
  if (wanted.empty()) return "en";
  std::string language = wanted.substr(0, wanted.find('_'));
  const std::vector<std::string>& list = ostrandLocaleList();
  for (const std::string& id : list) {
    if (normalize(id) == wanted) return id;
  }
  // "fr_SN" is not in the list, so its language "fr" is picked here.
  for (const std::string& id : list) {
    if (normalize(id) == language) return id;
  }
  // Serves languages listed only with a region: "sr" has no entry of its own and gets "sr_BA", the
  // first that starts with it.
  for (const std::string& id : list) {
    std::string n = normalize(id);
    if (n.substr(0, n.find('_')) == language) return id;
  }
  return "en";
}

std::string ZRVDevice::deviceTimezone() {
  // The caller owns the zone ICU returns, hence the unique_ptr.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  if (zone == nullptr) return "Etc/Unknown";
  icu::UnicodeString id;
  zone->getID(id);
  // ICU holds the identifier as UTF-16; toUTF8String() appends to its argument, so `out` has to
  // start empty.
  std::string out;
  id.toUTF8String(out);
  return out;
}

std::string ZRVDevice::deviceSystemVersion() { return platform::Device::systemRelease(); }

std::string ZRVDevice::currentAppBundleName() {
  std::shared_ptr<const platform::Bundle> bundle = platform::Bundle::mainBundle();
  if (bundle == nullptr) return "(null)";
  return bundle->bundleIdentifier();
}

std::string ZRVDevice::currentAppVersion() {
  std::shared_ptr<const platform::Bundle> bundle = platform::Bundle::mainBundle();
  if (bundle == nullptr) return "(null)";
  std::optional<nlohmann::json> version = bundle->objectForInfoDictionaryKey("CFBundleVersion");
  // A version stored as a number counts as absent; only a JSON string is returned.
  if (!version || !version->is_string()) return "(null)";
  return version->get<std::string>();
}

const std::vector<std::string>& ZRVDevice::ostrandLocaleList() {
  // Built once on first use and never deleted, so the returned reference stays valid even during
  // static destruction at exit. Some identifiers occur in two spellings, and the earlier one wins
  // a lookup: "es-MX" stands before "es_MX", so both spellings give "es-MX", while "pt_BR" stands
  // before "pt-BR". Reordering entries therefore changes what is sent.
  static const std::vector<std::string>* const list = new std::vector<std::string>{
      "sq_AL", "be_BY", "bg_BG", "ca", "ca_ES", "hr", "hr_HR", "cs", "cs_CZ", "da",
      "da_DK", "et_EE", "fi", "fi_FI", "he", "iw_IL", "hi_IN", "hu", "hu_HU", "is_IS",
      "id", "in_ID", "id_ID", "ga_IE", "ko", "ko_KR", "ko-KR", "lv_LV", "lt_LT", "mk_MK",
      "ms_MY", "mt_MT", "pl", "pl_PL", "pl-PL", "ro", "ro_RO", "ru_RU", "ru", "ru_BY",
      "ru_KZ", "ru-RU", "sk", "sk_SK", "sl_SI", "sv", "sv_SE", "sv-SE", "tr", "tr-TR",
      "tr_TR", "uk", "uk_UA", "vi", "vi_VN", "ar", "ar_DZ", "ar_BH", "ar_EG", "ar_IQ",
      "ar_JO", "ar_KW", "ar_LB", "ar_LY", "ar_MA", "ar_OM", "ar_QA", "ar_SA", "ar_SD",
      "ar_SY", "ar_TN", "ar_AE", "ar_YE", "ar_GB", "ar-IQ", "ar_US", "zh_CN", "zh_SG",
      "zh-Hans", "zh_TW", "zh-Hant", "zh-TW", "nl", "nl_BE", "nl_NL", "nl-NL", "en",
      "en_AU", "en_CA", "en_IN", "en_IE", "en_MT", "en_NZ", "en_PH", "en_SG", "en_ZA",
      "en_GB", "en_US", "en_AE", "en-AE", "en_AS", "en-AU", "en_BD", "en-CA", "en_EG",
      "en_ES", "en_GB", "en-GB", "en_HK", "en_ID", "en-IN", "en_NG", "en-PH", "en_PK",
      "en-SG", "en-US", "fr", "fr_BE", "fr_CA", "fr_FR", "fr_LU", "fr_CH", "fr-CA",
      "fr-FR", "fr_MA", "de", "de_AT", "de_DE", "de_LU", "de_CH", "de-DE", "el", "el_CY",
      "el_GR", "it", "it_IT", "it_CH", "it-IT", "ja", "ja_JP", "ja_JP_JP", "ja-JP", "nb",
      "no_NO", "no_NO_NY", "nb_NO", "pt_BR", "pt-BR", "pt", "pt_PT", "pt-PT", "sr_BA",
      "sr_ME", "sr_RS", "sr_Latn_BA", "sr_Latn_ME", "sr_Latn_RS", "es", "es_ES", "es-ES",
      "es-MX", "es_MX", "es_US", "es-US", "es_AR", "es_BO", "es_CL", "es_CO", "es_CR",
      "es_DO", "es_EC", "es_SV", "es_GT", "es_HN", "es_NI", "es_PA", "es_PY", "es_PE",
      "es_PR", "es_UY", "es_VE", "es-AR", "es-CL", "es-CO", "th", "th_TH", "th_TH_TH",
  };
  return *list;
}
