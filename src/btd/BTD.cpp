/*
 * Holds a fixed-size record of topics, each with a name and three questions, and reads or edits
 * its text fields in place. Topic and Question are views that point into the record, so a change
 * made through them is what write() and save() later put out, and they must not outlive their BTD.
 */
#include "BTD.h"

#include <algorithm>
#include <cstdio>

#include "stream/FileStream.h"

namespace quill {

namespace {

// Without a zero byte in the field, find returns its end and the whole field is the text.
std::string getField(const std::uint8_t* field, std::size_t size)
{
    const std::uint8_t* end = std::find(field, field + size, std::uint8_t(0));
    return std::string(field, end);
}

// The last byte always stays zero, so the game finds the end of the text within the field; a
// longer value is cut byte-wise, even inside a multi-byte character.
std::string setField(std::uint8_t* field, std::size_t size, std::string_view value)
{
    // With a size of 4, "abcdef" is stored as "abc" and a zero.
    std::size_t n = std::min(value.size(), size - 1);
    std::copy_n(value.begin(), n, field);
    std::fill(field + n, field + size, std::uint8_t(0));
    // Reading the field back shows the caller what was really kept after a cut.
    return getField(field, size);
}

}  // namespace

std::string BTD::Question::getText() const
{
    return getField(p_ + kTextOffset, kTextSize);
}

std::string BTD::Question::setText(std::string_view value)
{
    return setField(p_ + kTextOffset, kTextSize, value);
}

std::string BTD::Question::getTag() const
{
    return getField(p_ + kTagOffset, kTagSize);
}

std::string BTD::Topic::getName() const
{
    return getField(p_ + kNameOffset, kNameSize);
}

std::string BTD::Topic::setName(std::string_view value)
{
    return setField(p_ + kNameOffset, kNameSize, value);
}

std::array<BTD::Question, BTD::kQuestionCount> BTD::Topic::questions() const
{
    // The questions start 4 bytes into the topic; the constructor and toString() use the same 4.
    return {Question(p_ + 4), Question(p_ + 4 + kQuestionSize), Question(p_ + 4 + 2 * kQuestionSize)};
}

BTD::BTD()
{
    // Everything starts as zero except the names, texts and tags, which are filled with 0xFF and
    // so hold no terminator until they are set or read.
    record_.fill(0);
    for (std::size_t t = 0; t < kTopicCount; ++t) {
        std::uint8_t* topic = record_.data() + kTopicsOffset + t * kTopicSize;
        std::fill_n(topic + kNameOffset, kNameSize, std::uint8_t(0xFF));
        for (std::size_t q = 0; q < kQuestionCount; ++q) {
            std::uint8_t* question = topic + 4 + q * kQuestionSize;
            std::fill_n(question + kTextOffset, kTextSize, std::uint8_t(0xFF));
            std::fill_n(question + kTagOffset, kTagSize, std::uint8_t(0xFF));
        }
    }
}

// Loops because a read may deliver less than asked. A source that ends early is no error: the
// remaining bytes keep the constructor's values. Bytes after kSize stay unread.
BTD BTD::read(Stream& source)
{
    BTD btd;
    std::size_t done = 0;
    while (done < kSize) {
        std::size_t got = source.read(MutableByteSpan(btd.record_.data() + done, kSize - done));
        if (got == 0) break;
        done += got;
    }
    return btd;
}

std::array<BTD::Topic, BTD::kTopicCount> BTD::topics()
{
    std::uint8_t* p = record_.data() + kTopicsOffset;
    return {Topic(p),
            Topic(p + 1 * kTopicSize),
            Topic(p + 2 * kTopicSize),
            Topic(p + 3 * kTopicSize),
            Topic(p + 4 * kTopicSize),
            Topic(p + 5 * kTopicSize),
            Topic(p + 6 * kTopicSize),
            Topic(p + 7 * kTopicSize),
            Topic(p + 8 * kTopicSize),
            Topic(p + 9 * kTopicSize),
            Topic(p + 10 * kTopicSize),
            Topic(p + 11 * kTopicSize)};
}

void BTD::write(Stream& out) const
{
    out.write(record_);
}

void BTD::save(const std::string& fileName) const
{
    writeWholeFile(fileName, record_);
}

// Walks the offsets itself, since topics() is not const.
std::string BTD::toString() const
{
    std::string out = "BTD {\n";
    for (std::size_t t = 0; t < kTopicCount; ++t) {
        const std::uint8_t* topic = record_.data() + kTopicsOffset + t * kTopicSize;
        out += "  Topic ('" + getField(topic + kNameOffset, kNameSize) + "') {\n";
        for (std::size_t q = 0; q < kQuestionCount; ++q) {
            const std::uint8_t* question = topic + 4 + q * kQuestionSize;
            out += "    Question ('" + getField(question + kTextOffset, kTextSize) + "' : '" +
                   getField(question + kTagOffset, kTagSize) + "')\n";
        }
        out += "  }\n\n";
    }
    out += "}\n";
    return out;
}

void BTD::print() const
{
    std::string text = toString() + "\n";
    // Writes by length, so a "%" in a text is not taken as a format.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace quill
