// A motion-portrait topic file (.btd): the conversation topics of one motion-portrait scene,
// each with three questions, as one fixed record of 2952 bytes with no header or count.
//
//   file      0     4  head (opaque)
//             4  12x244 topics
//          2932    20  tail (opaque)
//   topic     0     4  head (opaque)
//             4  3x72  questions
//           220    24  name (text)
//   question  0     4  head (opaque)
//             4    48  text
//            52     6  data (opaque)
//            58    14  tag (text, never written by the program)
//
// Texts are in the game's one-byte encoding and end at the first zero byte of their field, or
// fill it. Opaque fields are carried through untouched. A record that nothing was read into has
// its text fields full of 0xFF and its opaque fields zero, which is what a short file leaves
// behind in the part it does not cover.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "stream/Stream.h"

namespace quill {

class BTD {
public:
    static constexpr std::size_t kSize = 2952;
    static constexpr std::size_t kTopicCount = 12;
    static constexpr std::size_t kQuestionCount = 3;
    static constexpr std::size_t kTopicSize = 244;
    static constexpr std::size_t kQuestionSize = 72;
    static constexpr std::size_t kTopicsOffset = 4;
    static constexpr std::size_t kNameOffset = 220, kNameSize = 24;
    static constexpr std::size_t kTextOffset = 4, kTextSize = 48;
    static constexpr std::size_t kTagOffset = 58, kTagSize = 14;
    static_assert(kTopicsOffset + kTopicCount * kTopicSize + 20 == kSize);
    static_assert(4 + kQuestionCount * kQuestionSize == kNameOffset && kNameOffset + kNameSize == kTopicSize);
    static_assert(kTagOffset + kTagSize == kQuestionSize);

    // A view of one question inside a BTD's record; changes go straight into the record.
    class Question {
    public:
        std::string getText() const;
        // Stores at most 47 bytes and zero-fills the rest; returns what getText now reads.
        std::string setText(std::string_view value);
        std::string getTag() const;

    private:
        friend class BTD;
        explicit Question(std::uint8_t* record) : p_(record) {}
        std::uint8_t* p_;
    };

    // A view of one topic inside a BTD's record.
    class Topic {
    public:
        std::string getName() const;
        // Stores at most 23 bytes and zero-fills the rest; returns what getName now reads.
        std::string setName(std::string_view value);
        std::array<Question, kQuestionCount> questions() const;

    private:
        friend class BTD;
        explicit Topic(std::uint8_t* record) : p_(record) {}
        std::uint8_t* p_;
    };

    // A fresh record: text fields 0xFF, everything else zero.
    BTD();
    virtual ~BTD() = default;

    // Reads up to 2952 bytes from the stream's position; bytes the stream does not have keep
    // the fresh record's pattern, bytes after the record are left unread.
    static BTD read(Stream& source);

    virtual std::array<Topic, kTopicCount> topics();
    // Writes the whole record at the stream's position.
    virtual void write(Stream& out) const;
    virtual void save(const std::string& fileName) const;
    // The dump on standard output, followed by one more line feed.
    virtual void print() const;
    // The dump: every topic's name and its questions' texts and tags.
    virtual std::string toString() const;

    const std::array<std::uint8_t, kSize>& bytes() const { return record_; }

private:
    std::array<std::uint8_t, kSize> record_;
};

}  // namespace quill
