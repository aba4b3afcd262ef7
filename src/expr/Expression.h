// One evaluation of an expression text: the token list and a recursive-descent parser that
// computes while it parses.
//
//   sum     := product (('+' | '-') product)*
//   product := primary (('*' | '/' | '%') primary)*
//   primary := '(' sum ')' | '-' primary | '+' primary | operand ['++' | '--']
//
// Binary operators are left-associative. A name's value is the very object its resolver handed
// out, so `x`, `(x)` and `+x` yield that object and `x++` changes what the resolver keeps.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "Token.h"
#include "Value.h"

namespace quill {

class Expression {
public:
    explicit Expression(std::string_view text);
    virtual ~Expression() = default;

    virtual bool hasMore() const { return index_ < tokens_.size(); }
    // The token at the index; asking past the end of the list fails.
    virtual const Token& current() const;
    virtual void next() { ++index_; }
    virtual void back() { --index_; }
    virtual ValuePtr parsePrimary();
    virtual ValuePtr parseSum();
    virtual ValuePtr parseProduct();

    const std::vector<Token>& tokens() const { return tokens_; }
    std::size_t index() const { return index_; }

    // Splits a text into tokens; the last one is always the end token.
    static std::vector<Token> tokenize(std::string_view text);

private:
    bool atOperator(std::string_view op) const;
    ValuePtr operand(const Token& token);

    std::vector<Token> tokens_;
    std::size_t index_ = 0;
};

// Reads a numeric literal token: "0x" hexadecimal, "0b" binary, a leading "0" octal, anything
// with a "." decimal with fraction digits, everything else decimal. Fails with
// "Invalid character '%s' in number '%s' in base '%d'".
long double parseNumericLiteral(std::string_view text);

}  // namespace quill
