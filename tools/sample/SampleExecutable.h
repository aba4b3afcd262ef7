// The executable of the sample game: made-up code with, at every place that the patch scripts
// change, the instruction or datum that they expect to find there. The places come from the
// patch scripts themselves, so the scripts stay the one list of patched addresses.
#pragma once

#include <string>

#include "base/Bytes.h"

namespace quill::sample {

// `patchDir` is the source folder of the patch archive (with exe/pre.txt, exe/langs/en.txt and
// exe/post.txt).
Bytes makeSampleExecutable(const std::string& patchDir);

}  // namespace quill::sample
