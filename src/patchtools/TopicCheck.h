// quill check on the texts of the motion-portrait topic files: each base that the table names
// asks for the names of its 12 topics and the texts of their 3 questions, whose fields hold 23
// and 47 bytes.
#pragma once

#include <set>
#include <string>

#include "CheckReporter.h"
#include "TableCheck.h"
#include "texts/Translate.h"

namespace quill {

// Reports the texts that the topic files of the bases named in `table` ask for and the table
// lacks, and those too long for their field once `translate` has mapped them; returns the ids
// asked for.
std::set<std::string> checkTopics(const LanguageTable& table, const Translate& translate, CheckReporter& report);

}  // namespace quill
