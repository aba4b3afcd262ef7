/*
 * Computes the value of an expression text while parsing it. The text is first split into tokens;
 * parseSum, parseProduct and parsePrimary then call one another, one level per precedence, and
 * hand back shared values. Names are looked up through the thread's current resolver list, which a
 * ResolverScope swaps for its own lifetime. A resolver may evaluate another text on the same
 * thread, and the nesting count spans all such evaluations. Evaluation ends with the first
 * complete sum, and tokens after it are not read.
 */
#include "Expression.h"

#include <array>
#include <cstdint>

#include <fmt/printf.h>

#include "base/Error.h"
#include "expr.h"

namespace quill {

namespace {

thread_local ResolverList tCurrentResolvers;
thread_local int tNesting = 0;

// Counts one level of recursion for the lifetime of a parse step or a nested evaluation.
class NestingGuard {
public:
    NestingGuard()
    {
        // Throws before counting: the destructor does not run for a guard whose constructor threw,
        // so the count stays balanced.
        if (tNesting >= kMaxExpressionNesting) throw AbortEvaluation("Expression nested too deeply");
        ++tNesting;
    }
    ~NestingGuard() { --tNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The first match wins, so the two-character operators must come before "+" and "-". "a--b" is
// therefore read as "a", "--", "b", and subtracting a negative needs a space, as in "a - -b".
constexpr std::array<std::string_view, 9> kOperators = {"++", "--", "(", ")", "+", "-", "*", "/", "%"};

long double readDigits(std::string_view s, int base)
{
    // Mantissa and divisor are 64-bit integers that wrap around, as the literal's definition
    // says; unsigned arithmetic gives the wrap without undefined behaviour.
    std::uint64_t mantissa = 0;
    std::uint64_t divisor = 1;
    bool fraction = false;
    for (char c : s) {
        if (c == '.') {
            fraction = true;
            continue;
        }
        // Larger than every base in use, so a character that is no digit at all fails the same
        // test as a digit too big for the base.
        int digit = 99;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        if (digit >= base)
            throw Error(fmt::sprintf("Invalid character '%s' in number '%s' in base '%d'", std::string(1, c),
                                     std::string(s), base));
        mantissa = mantissa * std::uint64_t(base) + std::uint64_t(digit);
        if (fraction) divisor *= std::uint64_t(base);
    }
    // "2.75" gives 275 / 100. The mantissa is taken as signed, so "0xffffffffffffffff" is -1.
    return (long double)std::int64_t(mantissa) / (long double)std::int64_t(divisor);
}

}  // namespace

long double parseNumericLiteral(std::string_view t)
{
    // The point is looked for first, so "010.5" is decimal although "010" is octal and gives 8. A
    // lone "0" is too short for the octal case and ends up as decimal.
    if (t.find('.') != std::string_view::npos) return readDigits(t, 10);
    if (t.size() > 2 && t.substr(0, 2) == "0x") return readDigits(t.substr(2), 16);
    if (t.size() > 2 && t.substr(0, 2) == "0b") return readDigits(t.substr(2), 2);
    if (t.size() > 1 && t[0] == '0') return readDigits(t.substr(1), 8);
    return readDigits(t, 10);
}

std::vector<Token> Expression::tokenize(std::string_view text)
{
    // The scan ends at the first NUL character, as it would in a NUL-terminated buffer.
    text = text.substr(0, text.find('\0'));
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            ++i;
        } else if (isDigit(c)) {
            Token token{Token::Type::Number, {}};
            while (i < text.size()) {
                char l = lower(text[i]);
                // Takes the letters a to f whatever the base, so "12ab" stays one token and
                // readDigits rejects it by name. An "x" counts only as the second character. There
                // is no exponent form: "1e5" fails on the "e".
                bool take = isDigit(l) || l == '.' || (l >= 'a' && l <= 'f') ||
                            (token.text.size() == 1 && (l == 'x' || l == 'b'));
                if (!take) break;
                token.text.push_back(l);
                ++i;
            }
            tokens.push_back(std::move(token));
        } else if (isLetter(c) || c == '_') {
            Token token{Token::Type::Identifier, {}};
            while (i < text.size() && (isLetter(text[i]) || isDigit(text[i]) || text[i] == '_'))
                token.text.push_back(text[i++]);
            tokens.push_back(std::move(token));
        } else {
            bool matched = false;
            for (std::string_view op : kOperators) {
                if (text.substr(i, op.size()) == op) {
                    tokens.push_back({Token::Type::Operator, std::string(op)});
                    i += op.size();
                    matched = true;
                    break;
                }
            }
            // A character that starts no token is passed over without complaint.
            if (!matched) ++i;
        }
    }
    // Lets the parser look one token ahead after the last operand without running off the list.
    tokens.push_back({Token::Type::End, {}});
    return tokens;
}

Expression::Expression(std::string_view text) : tokens_(tokenize(text)) {}

const Token& Expression::current() const
{
    if (index_ >= tokens_.size()) fail("Unexpected end of expression");
    return tokens_[index_];
}

bool Expression::atOperator(std::string_view op) const
{
    const Token& t = current();
    return t.type == Token::Type::Operator && t.text == op;
}

ValuePtr Expression::parseSum()
{
    ValuePtr left = parseProduct();
    for (;;) {
        if (atOperator("+")) {
            next();
            // The left operand is still the resolver's own object and is read only after the right
            // side has been parsed. If x is 5 and both names give the same object, "x + x++" is 6
            // + 5.
            left = left->add(*parseProduct());
        } else if (atOperator("-")) {
            next();
            left = left->subtract(*parseProduct());
        } else {
            // Any other token ends the sum and is left for the caller, such as the ")" that
            // parsePrimary expects.
            return left;
        }
    }
}

ValuePtr Expression::parseProduct()
{
    ValuePtr left = parsePrimary();
    for (;;) {
        if (atOperator("*")) {
            next();
            left = left->multiply(*parsePrimary());
        } else if (atOperator("/")) {
            next();
            left = left->divide(*parsePrimary());
        } else if (atOperator("%")) {
            next();
            left = left->remainder(*parsePrimary());
        } else {
            return left;
        }
    }
}

ValuePtr Expression::parsePrimary()
{
    // Every parenthesis and every sign recurses through here, so long chains of either reach the
    // limit instead of exhausting the stack.
    NestingGuard guard;
    const Token& token = current();
    if (token.type == Token::Type::Operator) {
        if (token.text == "(") {
            next();
            ValuePtr inner = parseSum();
            if (!atOperator(")")) fail(") mismatch");
            next();
            return inner;
        }
        if (token.text == "-") {
            next();
            // The sign applies to a primary with its postfix operator: with x at 5, "-x++" gives
            // -5 and leaves 6 in x.
            return parsePrimary()->negate();
        }
        if (token.text == "+") {
            next();
            return parsePrimary();
        }
        // A doubled sign in front ends up here as well: "--2" is refused, while "- -2" gives 2.
        fail(fmt::sprintf("Invalid operator '%s'", token.text));
    }
    Token operandToken = token;
    next();
    // The end token also passes as an operand, worth 0, but next() has then left the list and the
    // check for "++" fails with "Unexpected end of expression". This is how "2 +" and an empty
    // text are refused.
    ValuePtr value = operand(operandToken);
    bool increment = atOperator("++");
    if (increment || atOperator("--")) {
        // The copy must be made before the change, as set alters the shared object. The result is
        // always stored as a number, so a string "7" becomes 8.
        ValuePtr before = value->copy();
        value->set(value->f() + (increment ? 1 : -1));
        next();
        return before;
    }
    return value;
}

ValuePtr Expression::operand(const Token& token)
{
    if (!token.text.empty() && !isDigit(token.text[0])) {
        // Copy the list: a resolver may evaluate again and install a list of its own meanwhile.
        ResolverList resolvers = currentResolvers();
        // The order of the list decides: the first resolver to return a value wins, and a null
        // pointer means the next one is asked.
        for (const Resolver& resolver : resolvers) {
            ValuePtr value;
            try {
                value = resolver(token.text);
            } catch (const AbortEvaluation&) {
                // Must get through, or reaching the nesting limit inside a resolver would be
                // reported as an unknown name.
                throw;
            } catch (const std::exception&) {
                // A resolver that fails on a name is one that does not know it.
                continue;
            }
            if (value) return value;
        }
        fail(fmt::sprintf("Unknown value '%s'", token.text));
    }
    return Value::number(parseNumericLiteral(token.text));
}

const ResolverList& currentResolvers()
{
    return tCurrentResolvers;
}

ResolverScope::ResolverScope(ResolverList resolvers) : previous_(std::move(tCurrentResolvers))
{
    tCurrentResolvers = std::move(resolvers);
}

ResolverScope::~ResolverScope()
{
    // Runs on exceptions too, so a failed evaluation leaves the outer list in place. Scopes must
    // end in reverse order and on the thread that made them.
    tCurrentResolvers = std::move(previous_);
}

ValuePtr evaluate(std::string_view text, const ResolverList& resolvers)
{
    // The given list replaces the outer one rather than adding to it, so outer names are unknown
    // unless the list holds them too.
    ResolverScope scope(resolvers);
    return evaluate(text);
}

ValuePtr evaluate(std::string_view text)
{
    // Counts evaluations started by resolvers, so a name whose text refers to itself ends with an
    // error at the limit.
    NestingGuard guard;
    Expression expression(text);
    return expression.parseSum();
}

}  // namespace quill
