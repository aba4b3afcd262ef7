// quill new-language: a language added to a patch folder from a template, so that a translator
// starts from files that check and build at once. The language is the four things named by its
// code (see PatchLayout.h), made from those of the language it is translated from:
//
// - locale/<acro>.txt: that language's catalogue with the new [lang] section;
// - texts/<acro>.po: every entry of that language's table with the game's line as msgid, an
//   empty msgstr and that language's text as a translator comment ("#. en: ..."), the header
//   naming that language in kUntranslatedFromField, so that the build shows its texts until
//   they are translated;
// - exe/langs/<acro>.txt: that language's patch script (its characters stay mapped, since its
//   texts stand in for the untranslated ones);
// - images/<acro>/: empty, for the translated pictures.
#pragma once

#include <string>
#include <vector>

namespace quill {

struct NewLanguage {
    std::string acro;         // the code of the new language ("lang/acro")
    std::string name;         // its name in the language list ("lang/name")
    int id = 0;               // the system's language number it serves ("lang/id")
    std::string from = "en";  // the code of the language it is translated from
};

// Adds `language` to the patch folder `folder`. Nothing is written when a file of the language
// is there already, when the code is not a plain name, or when the folder lacks a part of the
// language it is made from. Returns the paths written, inside the folder.
std::vector<std::string> addLanguage(const std::string& folder, const NewLanguage& language);

}  // namespace quill
