/*
 * Finds the directives of a text in one pass; the other functions reshape that list, so they agree
 * on where each directive begins and ends. A DirectiveReader serves a single "%": its cursor i_
 * moves through the grammar while d_ collects the result. The length it reports tells the scan
 * where to resume.
 */
#include "PrintfDirectives.h"

#include <climits>
#include <cstring>

namespace quill {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

class DirectiveReader {
public:
    DirectiveReader(std::string_view text, std::size_t at) : text_(text), i_(at + 1) { d_.at = at; }

    PrintfDirective read()
    {
        // An argument number is digits followed by "$"; digits without it are the width.
        argumentNumber();
        // strchr also matches the terminator of its list, so without the '\0' test the end of the
        // text would pass as a flag and the loop would run on.
        while (peek() != '\0' && std::strchr("-+ #0'I", peek())) {
            // "I64" and "I32" are sizes, not the flag I followed by a width.
            if (peek() == 'I' && (ahead("I64") || ahead("I32"))) break;
            if (peek() == ' ') d_.spaceFlag = true;
            ++i_;
        }
        field();
        if (peek() == '.') {
            ++i_;
            field();
        }
        // Longer sizes stand before their own prefixes; otherwise "%hhd" would match "h" and leave
        // the second "h" where the letter is expected.
        for (const char* size : {"hh", "ll", "I64", "I32", "h", "l", "L", "q", "j", "z", "Z", "t"})
            if (ahead(size)) {
                i_ += std::strlen(size);
                break;
            }
        if (i_ < text_.size() && peek() != '\0' && std::strchr("diouxXeEfFgGaAcspnCS", peek())) {
            d_.letter = peek();
            ++i_;
        } else if (i_ < text_.size()) {
            ++i_;  // the character that ends the directive without being a letter
        }
        // A lone "%" at the end of the text gets length 1 and keeps letter 0.
        d_.length = i_ - d_.at;
        return d_;
    }

private:
    char peek() const { return i_ < text_.size() ? text_[i_] : '\0'; }
    // i_ never passes text_.size(), which keeps substr from throwing.
    bool ahead(std::string_view s) const { return text_.substr(i_, s.size()) == s; }

    // An argument number ("2$") where one stands; otherwise the reading stays where it was.
    void argumentNumber()
    {
        const std::size_t start = i_;
        const long number = digits();
        if (i_ > start && peek() == '$') {
            ++i_;
            note(number);
        } else {
            // In "%05d" the digits 05 have no "$" after them, so they are read again as the flag 0
            // and the width 5.
            i_ = start;
        }
    }

    long digits()
    {
        long value = 0;
        // The cap is tested before multiplying because signed overflow is undefined; once at
        // LONG_MAX the value stays there while the remaining digits are still consumed.
        for (; isDigit(peek()); ++i_) value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (peek() - '0');
        return value;
    }

    void note(long number)
    {
        if (number > d_.largestNumber) d_.largestNumber = number;
    }

    // A width or a precision: digits, or "*" with an optional argument number ("*2$").
    void field()
    {
        if (peek() == '*') {
            ++i_;
            argumentNumber();
            return;
        }
        // Without digits this notes 0, which changes nothing, so an absent width needs no case of
        // its own.
        note(digits());
    }

    std::string_view text_;
    std::size_t i_;
    PrintfDirective d_;
};

}  // namespace

std::vector<PrintfDirective> printfDirectives(std::string_view text)
{
    std::vector<PrintfDirective> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') continue;
        // Both characters are passed over, so the second "%" cannot open a directive: "%%d" yields
        // none.
        if (at + 1 < text.size() && text[at + 1] == '%') {
            ++at;
            continue;
        }
        PrintfDirective d = DirectiveReader(text, at).read();
        found.push_back(d);
        // One less because the loop adds one: "%5d" at 0 has length 3, so at becomes 2 and the
        // scan resumes at 3.
        at += d.length - 1;
    }
    return found;
}

std::vector<std::string> printfConversions(std::string_view text)
{
    std::vector<std::string> found;
    for (const PrintfDirective& d : printfDirectives(text)) found.emplace_back(d.text(text));
    return found;
}

std::vector<char> conversionLetters(std::string_view text)
{
    std::vector<char> letters;
    for (const PrintfDirective& d : printfDirectives(text))
        if (d.valid()) letters.push_back(d.letter);
    return letters;
}

std::string conversionList(std::string_view text)
{
    std::string list;
    for (const std::string& item : printfConversions(text)) list += (list.empty() ? "" : " ") + item;
    return list.empty() ? "none" : list;
}

}  // namespace quill
