// The peers of the CHD tests: Debian's chdman (mame-tools 0.251: createraw, createcd, createhd,
// verify, extractraw, extractcd, info) and the static chdman 0.289 pinned in tests/chd (npm),
// which alone has createdvd, extractdvd and zstd. scripts/install-deps installs both; a test
// whose peer is missing skips, saying which.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quill::test {

inline std::string debianChdman()
{
    for (const char* path : {"/usr/bin/chdman", "/usr/games/chdman"})
        if (std::filesystem::exists(path)) return path;
    return {};
}

inline std::string npmChdman()
{
    const std::string path = std::string(QUILL_SOURCE_DIR) + "/tests/chd/node_modules/.bin/chdman";
    return std::filesystem::exists(path) ? path : std::string();
}

}  // namespace quill::test

#define REQUIRE_DEBIAN_CHDMAN()                                                                           \
    do {                                                                                                  \
        if (quill::test::debianChdman().empty()) GTEST_SKIP() << "chdman of mame-tools is not installed"; \
    } while (0)
#define REQUIRE_NPM_CHDMAN()                                                                                        \
    do {                                                                                                            \
        if (quill::test::npmChdman().empty()) GTEST_SKIP() << "chdman of tests/chd is not installed (npm install)"; \
    } while (0)
