// What quill check found in a patch: the problems, each with the file and line a translator
// edits, and how far each language's table is translated.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quill {

struct CheckProblem {
    std::string file;      // path inside the patch
    std::size_t line = 0;  // from 1; 0 when the problem is about the whole file
    bool error = true;     // false for a warning
    std::string text;

    // "FILE:LINE: error: TEXT", or "FILE: warning: TEXT" without a line; `prefix` goes before
    // the file (the patch folder, so that the name opens in an editor).
    std::string format(const std::string& prefix) const;
};

struct LanguageCounts {
    std::string acro;
    std::size_t translated = 0;
    std::size_t fuzzy = 0;
    std::size_t untranslated = 0;
    // A compiled table keeps no translation state: every text counts as translated.
    bool compiled = false;

    double translatedPercent() const;
    // "es: 120 translated, 2 fuzzy, 1 untranslated (97.6% translated)".
    std::string format() const;
};

struct CheckReport {
    std::vector<CheckProblem> problems;  // in the order found, each once
    std::vector<LanguageCounts> languages;

    std::size_t errors() const;
    std::size_t warnings() const;
    // "%d errors, %d warnings" (with "error" and "warning" for one).
    std::string summary() const;
};

}  // namespace quill
