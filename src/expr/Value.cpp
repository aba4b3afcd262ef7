/*
 * Implements the values that expressions work on: null, string, number or function, held in one
 * variant. Arithmetic reads both operands through f(), which turns any kind into a number, and
 * returns a new value; only the set methods change an existing one. Text forms come from
 * formatNumber, and equality between two values rests on them.
 */
#include "Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/Error.h"

namespace quill {

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the evaluator needs the 64-bit significand of the x87 extended format");

ValuePtr Value::add(const Value& other) const
{
    return number(f() + other.f());
}
ValuePtr Value::subtract(const Value& other) const
{
    return number(f() - other.f());
}
ValuePtr Value::multiply(const Value& other) const
{
    return number(f() * other.f());
}
ValuePtr Value::divide(const Value& other) const
{
    return number(f() / other.f());
}
ValuePtr Value::remainder(const Value& other) const
{
    // Works on fractions too: 7.5 % 2 is 1.5 and -7 % 3 is -1. A divisor of 0 gives NaN.
    return number(std::fmod(f(), other.f()));
}
ValuePtr Value::negate() const
{
    return number(-f());
}

void Value::set(std::string text)
{
    payload_ = std::move(text);
}
void Value::set(long double number)
{
    payload_ = number;
}
void Value::set(Function function)
{
    payload_ = std::move(function);
}
void Value::set(const Value& other)
{
    if (&other != this) payload_ = other.payload_;
}

bool Value::equals(const Value& other) const
{
    // The number 1 equals the string "1" but not "1.0"; the overload for a plain number compares
    // numerically and accepts both strings.
    return text() == other.text();
}
bool Value::equals(long double number) const
{
    return f() == number;
}
bool Value::equals(std::string_view text) const
{
    return this->text() == text;
}
std::int64_t Value::compare(long double number) const
{
    // Differences below 1 vanish: 2.5 against 2 gives 0, so 0 does not prove equality.
    return Value(f() - number).integer();
}

std::int64_t Value::integer() const
{
    long double t = std::trunc(f());
    // NaN and the infinities must leave before the conversions below, which are undefined for
    // them.
    if (!std::isfinite(t)) return 0;
    constexpr long double two63 = 9223372036854775808.0L;
    if (t >= -two63 && t < two63) return std::int64_t(t);
    // Beyond the signed range the value wraps like two's complement arithmetic would: the
    // remainder modulo 2^64 is exact in the extended format.
    constexpr long double two64 = 18446744073709551616.0L;
    // For -2^63 - 1 the remainder is negative, and adding 2^64 gives 2^63 - 1, the wrapped result.
    long double r = std::fmod(t, two64);
    if (r < 0) r += two64;
    return std::int64_t(std::uint64_t(r));
}

long double Value::f() const
{
    switch (type()) {
        case Type::Number:
            return std::get<long double>(payload_);
        case Type::String:
            // Reads as far as the text makes a number: "12abc" gives 12 and "abc" gives 0. Literal
            // rules don't apply, so "010" is 10 here.
            return std::strtold(std::get<std::string>(payload_).c_str(), nullptr);
        default:
            return 0;
    }
}

ValuePtr Value::call(const std::vector<ValuePtr>& arguments) const
{
    if (type() != Type::Function) fail("Value must be a function type");
    return std::get<Function>(payload_)(arguments);
}

std::string Value::text() const
{
    switch (type()) {
        case Type::Null:
            return "null";
        case Type::String:
            return std::get<std::string>(payload_);
        case Type::Number:
            return formatNumber(std::get<long double>(payload_));
        case Type::Function:
            return "function";
    }
    return {};
}

std::string formatNumber(long double number)
{
    char buffer[64];
    // Whole numbers within the exact range print as integers, whatever their size.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) <= 18446744073709551616.0L) {
        std::snprintf(buffer, sizeof buffer, "%.0Lf", number);
        return buffer;
    }
    // Tries more digits until the text reads back unchanged: 0.65 fails with one digit and stops
    // at two. With a 64-bit significand, 21 digits are enough. NaN never equals itself, hence the
    // separate test that ends the loop.
    for (int precision = 1; precision <= 21; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*Lg", precision, number);
        if (std::strtold(buffer, nullptr) == number || !std::isfinite(number)) break;
    }
    return buffer;
}

}  // namespace quill
