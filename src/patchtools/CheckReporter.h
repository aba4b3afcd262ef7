// Collects the problems of quill check into its report, each once: the script sources and the
// common patch scripts are read again for every language, and their own faults are the same
// each time.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <tuple>

#include "CheckReport.h"

namespace quill {

class CheckReporter {
public:
    explicit CheckReporter(CheckReport& report) : report_(report) {}

    void error(const std::string& file, std::size_t line, const std::string& text) { add(file, line, true, text); }
    void warning(const std::string& file, std::size_t line, const std::string& text) { add(file, line, false, text); }

private:
    void add(const std::string& file, std::size_t line, bool error, const std::string& text)
    {
        if (!seen_.insert({file, line, error, text}).second) return;
        report_.problems.push_back({file, line, error, text});
    }

    CheckReport& report_;
    std::set<std::tuple<std::string, std::size_t, bool, std::string>> seen_;
};

}  // namespace quill
