/*
 * Turns the process's locale setting into a primary language number. systemPrimaryLanguage finds
 * the setting, and primaryLanguageOf cuts it down to a bare language code and searches kLanguages
 * for it. Only when no variable is set does the platform's own number count, and that one bypasses
 * the table.
 */
#include "SystemLanguage.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/Platform.h"
#include "sstring/sstring.h"

namespace quill {

namespace {

// ISO 639 language codes and the primary language number of each.
constexpr std::pair<std::string_view, int> kLanguages[] = {
    {"af", 0x36}, {"am", 0x5e}, {"ar", 0x01},  {"as", 0x4d}, {"az", 0x2c}, {"ba", 0x6d}, {"be", 0x23}, {"bg", 0x02},
    {"bn", 0x45}, {"bo", 0x51}, {"br", 0x7e},  {"bs", 0x1a}, {"ca", 0x03}, {"co", 0x83}, {"cs", 0x05}, {"cy", 0x52},
    {"da", 0x06}, {"de", 0x07}, {"dv", 0x65},  {"el", 0x08}, {"en", 0x09}, {"es", 0x0a}, {"et", 0x25}, {"eu", 0x2d},
    {"fa", 0x29}, {"fi", 0x0b}, {"fil", 0x64}, {"fo", 0x38}, {"fr", 0x0c}, {"fy", 0x62}, {"ga", 0x3c}, {"gd", 0x91},
    {"gl", 0x56}, {"gu", 0x47}, {"ha", 0x68},  {"he", 0x0d}, {"hi", 0x39}, {"hr", 0x1a}, {"hu", 0x0e}, {"hy", 0x2b},
    {"id", 0x21}, {"ig", 0x70}, {"is", 0x0f},  {"it", 0x10}, {"iu", 0x5d}, {"ja", 0x11}, {"ka", 0x37}, {"kk", 0x3f},
    {"kl", 0x6f}, {"km", 0x53}, {"kn", 0x4b},  {"ko", 0x12}, {"ky", 0x40}, {"lb", 0x6e}, {"lo", 0x54}, {"lt", 0x27},
    {"lv", 0x26}, {"mi", 0x81}, {"mk", 0x2f},  {"ml", 0x4c}, {"mn", 0x50}, {"mr", 0x4e}, {"ms", 0x3e}, {"mt", 0x3a},
    {"nb", 0x14}, {"ne", 0x61}, {"nl", 0x13},  {"nn", 0x14}, {"no", 0x14}, {"oc", 0x82}, {"or", 0x48}, {"pa", 0x46},
    {"pl", 0x15}, {"ps", 0x63}, {"pt", 0x16},  {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"rw", 0x87}, {"sa", 0x4f},
    {"se", 0x3b}, {"si", 0x5b}, {"sk", 0x1b},  {"sl", 0x24}, {"sq", 0x1c}, {"sr", 0x1a}, {"sv", 0x1d}, {"sw", 0x41},
    {"ta", 0x49}, {"te", 0x4a}, {"tg", 0x28},  {"th", 0x1e}, {"tk", 0x42}, {"tr", 0x1f}, {"tt", 0x44}, {"ug", 0x80},
    {"uk", 0x22}, {"ur", 0x20}, {"uz", 0x43},  {"vi", 0x2a}, {"wo", 0x88}, {"xh", 0x34}, {"yo", 0x6a}, {"zh", 0x04},
    {"zu", 0x35},
};

}  // namespace

int primaryLanguageOf(std::string_view locale)
{
    // Without a separator find_first_of gives npos and substr keeps the whole name, so "ru" stays
    // "ru"; "pt_BR" becomes "pt", which the table maps to 0x16, or 22.
    std::string code = toLowerAscii(locale.substr(0, locale.find_first_of("_-.@")));
    if (code.empty() || code == "c" || code == "posix") return kEnglishLanguage;
    // Codes are unique but numbers are not: bs, hr and sr all give 0x1a, so a number cannot be
    // turned back into one code.
    for (const auto& [name, number] : kLanguages)
        if (name == code) return number;
    return kNeutralLanguage;
}

int systemPrimaryLanguage()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::optional<std::string> value = platform::environmentVariable(variable);
        // The first non-empty variable decides even when its language is unknown: LC_ALL=xx gives
        // kNeutralLanguage and LANG is not consulted. An empty variable counts as unset.
        if (value && !value->empty()) return primaryLanguageOf(*value);
    }
    // Windows sets none of them; its language setting gives the number directly.
    return platform::userInterfaceLanguage().value_or(kEnglishLanguage);
}

}  // namespace quill
