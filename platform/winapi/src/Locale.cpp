/*
 * Turns the locale set in the environment into a Windows language identifier. The first variable
 * that is not empty is stripped of encoding and modifier, then looked up in a fixed table, first
 * by its full name and then by its language alone.
 */
#include <cstdlib>
#include <cstring>

#include "Kernel.h"

namespace winapi {
namespace {

struct LocaleId {
  const char* name;  // language_TERRITORY, or a language alone
  LANGID id;
};

// Full names first; a language alone stands for its main territory.
constexpr LocaleId kLocales[] = {
    {"ko_KR", 0x0412}, {"zh_TW", 0x0404}, {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004},
    {"zh_MO", 0x1404}, {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"ja_JP", 0x0411}, {"de_DE", 0x0407}, {"fr_FR", 0x040C}, {"es_ES", 0x0C0A}, {"it_IT", 0x0410},
    {"ru_RU", 0x0419}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"nl_NL", 0x0413}, {"pl_PL", 0x0415},
    {"ko", 0x0412},    {"zh", 0x0804},    {"en", 0x0409},    {"ja", 0x0411},    {"de", 0x0407},
    {"fr", 0x040C},    {"es", 0x0C0A},    {"it", 0x0410},    {"ru", 0x0419},    {"pt", 0x0416},
    {"nl", 0x0413},    {"pl", 0x0415},
};

constexpr LANGID kEnglishUs = 0x0409;

// In the POSIX order of precedence; a variable set to an empty string counts as unset.
const char* LocaleSetting() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

}  // namespace

// "ko_KR.UTF-8@euro" → 0x0412; the C and POSIX locales are US English.
LANGID LanguageIdOfLocale(const std::string& locale) {
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  std::string language = name.substr(0, name.find('_'));
  for (const auto& entry : kLocales) {
    if (name == entry.name) return entry.id;
  }
  // A territory without its own entry falls back here: de_AT.UTF-8 becomes de_AT, then de, which
  // gives 0x0407.
  for (const auto& entry : kLocales) {
    if (language == entry.name) return entry.id;
  }
  // An empty setting ends here too, as does a language that the table lacks.
  return kEnglishUs;
}

}  // namespace winapi

LANGID WINAPI GetSystemDefaultLangID() { return winapi::LanguageIdOfLocale(winapi::LocaleSetting()); }
