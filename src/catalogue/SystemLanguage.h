// The system's primary language number, in the numbering the catalogues' "lang/id" uses (the
// Windows primary language identifiers: 7 German, 9 English, 10 Spanish, 12 French, 16 Italian,
// 17 Japanese, 22 Portuguese, 25 Russian ...).
#pragma once

#include <string_view>

namespace quill {

inline constexpr int kEnglishLanguage = 9;
// The number of a language that the table does not know; it matches no catalogue.
inline constexpr int kNeutralLanguage = 0;

// The number for a POSIX locale name such as "es_ES.UTF-8", "pt_BR" or "ru". The language code
// is the text before the first "_", "-", "." or "@", compared without regard to case. "C",
// "POSIX" and an empty name give English, the language of the C locale's messages; an unknown
// code gives kNeutralLanguage.
int primaryLanguageOf(std::string_view locale);

// The number for the locale of messages of this process: the first non-empty one of the
// environment variables LC_ALL, LC_MESSAGES and LANG, as the C library chooses it; without
// them, the user's interface language where the system has one (Windows), else English.
int systemPrimaryLanguage();

}  // namespace quill
