// One token of an expression text. The end token has empty text and always closes the list.
#pragma once

#include <string>

namespace quill {

struct Token {
    enum class Type { Number = 1, Identifier = 2, Operator = 3, End = 5 };

    Type type = Type::End;
    std::string text;
};

}  // namespace quill
