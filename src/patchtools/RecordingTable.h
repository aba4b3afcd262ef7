// A translation table that notes every id the assembler asks it for: all of them, for the
// texts that nothing uses, and those of the line being assembled, for the texts it lacks.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "texts/Translate.h"

namespace quill {

class RecordingTable : public Translate {
public:
    bool has(const std::string& id) const override
    {
        asked.insert(id);
        line.push_back(id);
        return Translate::has(id);
    }
    mutable std::set<std::string> asked;
    mutable std::vector<std::string> line;
};

}  // namespace quill
