// The language list and the current catalogue, both process-wide. At start-up every catalogue
// of the patch archive's folder "locale" is read, in the order of that folder's children, and a
// default is chosen: the catalogue whose "lang/id" equals the system's primary language number
// (the last such one), else the one read from "en.txt", else the first. The current catalogue
// is the one every user-visible text is looked up in; it changes only while no build runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Ini.h"
#include "sfs/FS_Entry.h"

namespace quill {

using IniPtr = std::shared_ptr<const Ini>;

// Whether a child of "locale" named `name` is a catalogue: a ".txt" file, not a hidden one
// (what editors leave beside a file, "fr.txt~" or "._fr.txt", is not read as a second catalogue).
bool isCatalogueName(const std::string& name);

// Reads the catalogues under "locale" of `archive` and chooses the default for
// `systemLanguage`. A catalogue without a decimal "lang/id" fails, and so does an archive
// without catalogues; on failure the list stays as it was.
void loadLanguages(FS_Entry& archive, int systemLanguage);

const std::vector<IniPtr>& languages();
// An index into languages(), or -1 before loadLanguages.
int defaultLanguage();

// The current catalogue; an empty one (every look-up gives its key) until one is set.
IniPtr currentCatalogue();
void setCurrentCatalogue(IniPtr catalogue);
// getOrKey on the current catalogue.
std::string currentText(const std::string& key);

}  // namespace quill
