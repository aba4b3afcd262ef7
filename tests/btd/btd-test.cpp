#include <fmt/format.h>
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "btd/BTD.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/Translate.h"

using namespace quill;

namespace {

const std::string kSample = std::string(QUILL_TEST_DATA) + "/btd/sample.btd";
const std::string kSampleDump = std::string(QUILL_TEST_DATA) + "/btd/sample-dump.txt";

Bytes filled(std::size_t kept, char c, std::size_t size)
{
    Bytes out(size, 0);
    std::fill_n(out.begin(), kept, std::uint8_t(c));
    return out;
}

Bytes written(const BTD& btd)
{
    MemoryStream out;
    btd.write(out);
    return out.data();
}

}  // namespace

TEST(BTD, ReadAndWrittenUnchangedIsIdentical)
{
    Bytes file = readWholeFile(kSample);
    ASSERT_EQ(file.size(), BTD::kSize);
    MemoryStream in(file);
    BTD btd = BTD::read(in);
    EXPECT_EQ(written(btd), file);

    // save() writes the same bytes to a file.
    test::TempDir dir;
    btd.save(dir.file("copy.btd"));
    EXPECT_EQ(readWholeFile(dir.file("copy.btd")), file);

    // Bytes after the record are left in the stream.
    Bytes longer = file;
    longer.push_back(0x42);
    MemoryStream in2(longer);
    EXPECT_EQ(written(BTD::read(in2)), file);
    EXPECT_EQ(in2.position(), BTD::kSize);
}

TEST(BTD, DumpMatchesTheFixture)
{
    MemoryStream in(readWholeFile(kSample));
    BTD btd = BTD::read(in);
    Bytes expected = readWholeFile(kSampleDump);
    EXPECT_EQ(btd.toString(), toString(expected));
    testing::internal::CaptureStdout();
    btd.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), toString(expected) + "\n");

    // A field without a zero byte reads back whole; an untouched field reads as its 0xFF bytes.
    auto topics = btd.topics();
    EXPECT_EQ(topics[3].questions()[1].getText(), std::string(48, 'Q'));
    EXPECT_EQ(topics[5].getName(), std::string(24, 'N'));
    EXPECT_EQ(topics[7].getName(), "Seven");
    EXPECT_EQ(topics[11].questions()[0].getText(), std::string(48, '\xFF'));
}

TEST(BTD, SettersCutAndZeroFill)
{
    MemoryStream in(readWholeFile(kSample));
    BTD btd = BTD::read(in);
    const Bytes before = written(btd);
    auto topic = btd.topics()[2];
    auto question = topic.questions()[0];

    struct Case {
        std::size_t length;  // of the value set
        std::size_t kept;    // bytes stored before the zero fill
    };
    // Names hold 23 bytes, questions 47; the last byte of a field is always zero.
    for (Case c : {Case{23, 23}, Case{30, 23}, Case{0, 0}, Case{5, 5}}) {
        std::string value(c.length, 'n');
        EXPECT_EQ(topic.setName(value), std::string(c.kept, 'n'));
        const std::uint8_t* field = btd.bytes().data() + 4 + 2 * 244 + 220;
        EXPECT_EQ(Bytes(field, field + 24), filled(c.kept, 'n', 24)) << c.length;
        EXPECT_EQ(topic.getName(), std::string(c.kept, 'n'));
    }
    for (Case c : {Case{47, 47}, Case{49, 47}, Case{0, 0}}) {
        std::string value(c.length, 'q');
        EXPECT_EQ(question.setText(value), std::string(c.kept, 'q'));
        const std::uint8_t* field = btd.bytes().data() + 4 + 2 * 244 + 4 + 4;
        EXPECT_EQ(Bytes(field, field + 48), filled(c.kept, 'q', 48)) << c.length;
    }
    // A multi-byte character is cut byte-wise; a zero inside the value ends what reads back.
    EXPECT_EQ(topic.setName(std::string(22, 'a') + "\xC3\xA9"), std::string(22, 'a') + "\xC3");
    EXPECT_EQ(question.setText(std::string("ab\0cd", 5)), "ab");

    // Nothing outside the two fields changed, tags included.
    Bytes after = written(btd);
    for (std::size_t i = 0; i < BTD::kSize; ++i) {
        bool inName = i >= 4 + 2 * 244 + 220 && i < 4 + 3 * 244;
        bool inText = i >= 4 + 2 * 244 + 8 && i < 4 + 2 * 244 + 8 + 48;
        if (!inName && !inText) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(question.getTag(), "tag_02_0");
}

TEST(BTD, ShortSourceKeepsTheFreshPattern)
{
    // A fresh record: 0xFF in every text field, zero in every opaque one.
    MemoryStream empty;
    Bytes fresh = written(BTD::read(empty));
    ASSERT_EQ(fresh.size(), BTD::kSize);
    auto isText = [](std::size_t i) {
        if (i < 4 || i >= 4 + 12 * 244) return false;
        std::size_t t = (i - 4) % 244;
        if (t >= 220) return true;
        if (t < 4) return false;
        std::size_t q = (t - 4) % 72;
        return (q >= 4 && q < 52) || q >= 58;
    };
    for (std::size_t i = 0; i < BTD::kSize; ++i) ASSERT_EQ(fresh[i], isText(i) ? 0xFF : 0x00) << i;

    // The first 100 bytes come from the source, the rest keeps the pattern.
    Bytes file = readWholeFile(kSample);
    MemoryStream part(Bytes(file.begin(), file.begin() + 100));
    Bytes got = written(BTD::read(part));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 100), Bytes(file.begin(), file.begin() + 100));
    EXPECT_EQ(Bytes(got.begin() + 100, got.end()), Bytes(fresh.begin() + 100, fresh.end()));
}

TEST(BTD, TopicsWithoutTranslationsGetTheirIds)
{
    // The build fills every topic from the table; ids the table lacks come back as themselves.
    Translate table;
    for (int t = 0; t < 10; ++t) {
        table.table()[fmt::format("mpt_0000ess0_{}", t)] = fmt::format("Name {}", t);
        for (int q = 0; q < 3; ++q) table.table()[fmt::format("mpq_0000ess0_{}_{}", t, q)] = "Why?";
    }
    MemoryStream in(readWholeFile(kSample));
    BTD btd = BTD::read(in);
    testing::internal::CaptureStdout();
    int t = 0;
    for (auto& topic : btd.topics()) {
        topic.setName(table.get(fmt::format("mpt_0000ess0_{}", t)));
        int q = 0;
        for (auto& question : topic.questions()) question.setText(table.get(fmt::format("mpq_0000ess0_{}_{}", t, q++)));
        ++t;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't map 'mpt_0000ess0_10'\nCan't map 'mpq_0000ess0_10_0'\nCan't map 'mpq_0000ess0_10_1'\n"
              "Can't map 'mpq_0000ess0_10_2'\nCan't map 'mpt_0000ess0_11'\nCan't map 'mpq_0000ess0_11_0'\n"
              "Can't map 'mpq_0000ess0_11_1'\nCan't map 'mpq_0000ess0_11_2'\n");
    EXPECT_EQ(btd.topics()[9].getName(), "Name 9");
    EXPECT_EQ(btd.topics()[10].getName(), "mpt_0000ess0_10");
    EXPECT_EQ(btd.topics()[11].questions()[2].getText(), "mpq_0000ess0_11_2");
    EXPECT_EQ(btd.topics()[11].questions()[2].getTag(), "tag_11_2");
}
