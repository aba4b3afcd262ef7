// The fixture of the tests that translate the sample disc through the console program: the
// disc is made once for the suite (it takes a while), and each test gets a scratch folder.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "RunCommand.h"
#include "TestUtil.h"

namespace quill::test {

// Makes the sample disc at `path`, with the tool's `options` (such as another disc id).
inline SplitResult makeSampleDisc(const std::string& path, const std::string& options = "")
{
    return runSplit(std::string(QUILL_SAMPLE_DISC_EXE) + " " + path + (options.empty() ? "" : " " + options));
}

class SampleDiscTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        SplitResult r = makeSampleDisc(sample());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string sample() { return dir_->file("sample.iso"); }

    TempDir scratch_;

private:
    static inline TempDir* dir_ = nullptr;
};

}  // namespace quill::test
