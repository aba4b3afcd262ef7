/*
 * Runs short expression texts through evaluate() and compares the resulting values, or the exact
 * failure messages, with tables of expected ones. A name in a text is looked up through a list of
 * resolvers, and the value object a resolver returns takes part in the expression itself, so some
 * tests compare pointers and not just numbers. The list in force is shared state that nested
 * evaluations and ResolverScope replace for a while and must put back. The last tests look at the
 * tokenizer and at Value's conversions on their own.
 */
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "TestUtil.h"
#include "expr/Expression.h"
#include "expr/expr.h"

using namespace quill;

namespace {

// A resolver that keeps its variables as value objects, the way the patcher does.
struct Variables {
    std::map<std::string, ValuePtr> vars;
    ValuePtr operator()(const std::string& name) const
    {
        // Uses find() because an unknown name must give null and leave the map unchanged; null
        // lets the search go on to the next resolver.
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second;
    }
};

long double eval(const std::string& text)
{
    // The resolver list is empty, so this suits only texts without names.
    return evaluate(text, {})->f();
}

}  // namespace

TEST(Expression, ArithmeticAndLiterals)
{
    struct Case {
        const char* text;
        // The comparison is exact. Some rows pin down lenient reading: a second dot is dropped
        // ("1.2.3" is 1.23), and what follows a complete expression is ignored ("1 2" is 1, "4)"
        // is 4).
        long double value;
    } cases[] = {
        {"2 + 3 * 4", 14},
        {"10 - 3 - 2", 5},
        {"2 * 3 + 1", 7},
        {"7 % 3", 1},
        {"-7 % 3", -1},
        {"-(2 + 3)", -5},
        {"+4", 4},
        {"8 / 2 / 2", 2},
        {"0XA1", 161},
        {"0xa1", 161},
        {"0xA1", 161},
        {"0x1F", 31},
        {"0b101", 5},
        {"017", 15},
        {"0", 0},
        {"0.65", 0.65L},
        {"1.2.3", 1.23L},
        {"1 2", 1},
        {"4)", 4},
        {"$1,", 1},
        {"5++", 5},
        {"3--", 3},
        {"0xFFFFFFFF", 4294967295.0L},
        {"0x7FFFFFFFFFFFFFFF", 9223372036854775807.0L},
        // The mantissa is a signed 64-bit integer that wraps.
        {"0xFFFFFFFFFFFFFFFF", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eval(c.text), c.value);
    }
    EXPECT_EQ(eval("0.65"), 65.0L / 100.0L);
    EXPECT_EQ(eval("1 / 0"), INFINITY);
    // NaN is unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(eval("0 / 0")));
    // Extended precision: 2^64 - 1 is exact as a number, though the literal would wrap.
    EXPECT_EQ(eval("0xFFFFFFFF * 0x100000000 + 0xFFFFFFFF"), 18446744073709551615.0L);
}

TEST(Expression, Failures)
{
    struct Case {
        const char* text;
        // The quoted number lacks a prefix that was already consumed: "08" is read as octal and
        // reports '8', "0b102" reports '102'. With no digit after it, "0x" does not count as
        // hexadecimal, so the 'x' fails as an octal digit.
        const char* message;
    } cases[] = {
        {"08", "Invalid character '8' in number '8' in base '8'"},
        {"0x", "Invalid character 'x' in number 'x' in base '8'"},
        {"12abc", "Invalid character 'a' in number '12abc' in base '10'"},
        {"0b102", "Invalid character '2' in number '102' in base '2'"},
        {"(1", ") mismatch"},
        {")", "Invalid operator ')'"},
        {"* 2", "Invalid operator '*'"},
        {"++x", "Invalid operator '++'"},
        {"", "Unexpected end of expression"},
        {"1 +", "Unexpected end of expression"},
        {"(", "Unexpected end of expression"},
        {"-", "Unexpected end of expression"},
        {"nobody", "Unknown value 'nobody'"},
        {"1 + nobody * 2", "Unknown value 'nobody'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(evaluate(c.text, {}), c.message);
    }
}

TEST(Expression, DeepNestingFailsInsteadOfOverflowingTheStack)
{
    // The parentheses stay open, so the depth limit must act on the way in, before a missing ")"
    // could be reported.
    std::string deep(200000, '(');
    EXPECT_THROW_MSG(evaluate(deep + "1", {}), "Expression nested too deeply");
    EXPECT_THROW_MSG(evaluate(
                         [] {
                             std::string signs;
                             // The space keeps two signs from joining into a "--" token, which
                             // would fail for another reason.
                             for (int i = 0; i < 100000; ++i) signs += "- ";
                             return signs;
                         }() +
                             "1",
                         {}),
                     "Expression nested too deeply");
    std::string fine = std::string(100, '(') + "1" + std::string(100, ')');
    EXPECT_EQ(evaluate(fine, {})->f(), 1);
}

TEST(Expression, PostfixChangesTheResolversObject)
{
    Variables v;
    v.vars["x"] = Value::number(5);
    ResolverList list{std::ref(v)};

    EXPECT_EQ(evaluate("x++", list)->f(), 5);
    EXPECT_EQ(v.vars["x"]->f(), 6);
    // Resets the number inside the same object, so the map's pointer stays the one the resolver
    // hands out.
    v.vars["x"]->set(5.0L);
    EXPECT_EQ(evaluate("(x--)", list)->f(), 5);
    EXPECT_EQ(v.vars["x"]->f(), 4);
    v.vars["x"]->set(5.0L);
    // The left side yields the old 5 and raises x to 6, which the right side then reads: 5 + 6 =
    // 11. Were the result of x++ the variable's own object, the sum would be 12.
    EXPECT_EQ(evaluate("x++ + x", list)->f(), 11);

    // A bare name, in parentheses or with a plus sign, yields the resolver's own object.
    EXPECT_EQ(evaluate("x", list), v.vars["x"]);
    EXPECT_EQ(evaluate("((x))", list), v.vars["x"]);
    EXPECT_EQ(evaluate("+x", list), v.vars["x"]);
    // An operator makes a new object even when the number stays the same.
    EXPECT_NE(evaluate("x + 0", list), v.vars["x"]);
}

TEST(Expression, ResolversAreAskedInOrderAndFailuresPassOver)
{
    Resolver throwing = [](const std::string&) -> ValuePtr { throw Error("not mine"); };
    Resolver nothing = [](const std::string&) -> ValuePtr { return nullptr; };
    Resolver first = [](const std::string& n) { return n == "a" ? Value::number(1) : nullptr; };
    Resolver second = [](const std::string& n) { return Value::number(n == "a" ? 2 : 3); };
    // For "a", the first two are passed over and `first` gives 1 before `second` could give 2; "b"
    // falls through to `second` for 3, so 1 * 10 + 3 = 13.
    EXPECT_EQ(evaluate("a * 10 + b", {throwing, nothing, first, second})->f(), 13);
    EXPECT_THROW_MSG(evaluate("a", {throwing, nothing}), "Unknown value 'a'");

    // An aborting resolver ends the evaluation with its own message.
    Resolver aborting = [](const std::string&) -> ValuePtr { throw AbortEvaluation("stop"); };
    // `second` could answer "a", so the message shows that the search stopped at the abort.
    EXPECT_THROW_MSG(evaluate("a", {aborting, second}), "stop");
}

TEST(Expression, NestedEvaluationRestoresTheOuterResolvers)
{
    Resolver inner = [](const std::string& n) { return n == "i" ? Value::number(7) : nullptr; };
    Resolver outer = [&](const std::string& n) -> ValuePtr {
        // Runs while the outer evaluation is still under way: "o" becomes 7 * 2 = 14, and "p" then
        // adds 1.
        if (n == "o") return evaluate("i * 2", {inner});
        if (n == "p") return Value::number(1);
        return nullptr;
    };
    // After "o" expands with its own list, "p" must still be found by the outer one.
    EXPECT_EQ(evaluate("o + p", {outer})->f(), 15);
    EXPECT_TRUE(currentResolvers().empty());
    {
        ResolverScope scope({inner});
        // Without a list argument, evaluate() uses the one the scope has set.
        EXPECT_EQ(evaluate("i")->f(), 7);
    }
    EXPECT_TRUE(currentResolvers().empty());
}

TEST(Expression, Tokens)
{
    auto tokens = Expression::tokenize("0XA1+foo_1++(");
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].text, "0xa1");
    EXPECT_EQ(tokens[0].type, Token::Type::Number);
    EXPECT_EQ(tokens[1].text, "+");
    EXPECT_EQ(tokens[2].text, "foo_1");
    EXPECT_EQ(tokens[2].type, Token::Type::Identifier);
    EXPECT_EQ(tokens[3].text, "++");
    EXPECT_EQ(tokens[4].text, "(");
    EXPECT_EQ(tokens[5].type, Token::Type::End);
    // The scan stops at a NUL character.
    EXPECT_EQ(Expression::tokenize(std::string("1\0+2", 4)).size(), 2u);
}

TEST(Value, IntegerAndText)
{
    struct Case {
        long double f;
        // The fraction is cut toward zero, and numbers beyond 64 bits wrap: 2^64 - 1 becomes -1,
        // and 2^63 becomes INT64_MIN. Infinities and NaN give 0.
        std::int64_t integer;
        const char* text;
    } cases[] = {
        {2.9L, 2, "2.9"},
        {-2.9L, -2, "-2.9"},
        {161, 161, "161"},
        {0.65L, 0, "0.65"},
        {18446744073709551615.0L, -1, "18446744073709551615"},
        {9223372036854775808.0L, INT64_MIN, "9223372036854775808"},
        {-9223372036854775809.0L, INT64_MAX, "-9223372036854775809"},
        {INFINITY, 0, "inf"},
        {-INFINITY, 0, "-inf"},
        {NAN, 0, "nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Value v(c.f);
        EXPECT_EQ(v.integer(), c.integer);
        EXPECT_EQ(v.text(), c.text);
    }
    EXPECT_EQ(Value().text(), "null");
    Value s(std::string("12.5"));
    EXPECT_EQ(s.type(), Value::Type::String);
    EXPECT_EQ(s.f(), 12.5L);
    EXPECT_TRUE(s.equals(*Value::number(12.5L)));
    // The result is the difference cut to an integer, 6.5 to 6, and not merely a sign.
    EXPECT_EQ(Value(10.0L).compare(3.5L), 6);
    EXPECT_THROW_MSG(Value(1.0L).call({}), "Value must be a function type");
    Value fn;
    fn = Value::Function([](const std::vector<ValuePtr>& a) { return Value::number(a.size()); });
    // Null arguments still count, as the function looks only at how many there are.
    EXPECT_EQ(fn.call({nullptr, nullptr})->f(), 2);
}
