// The value of an expression of the patch scripts. Values are always handled through shared
// pointers: whoever receives one may keep it, and a change made through one reference (the
// postfix ++ and -- of the evaluator) is seen through every other. Numbers are extended-precision
// reals (long double, the 80-bit x87 format on x86-64), so integers up to 2^64 in magnitude are
// exact.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quill {

class Value;
using ValuePtr = std::shared_ptr<Value>;

class Value {
public:
    enum class Type { Null = 0, String = 1, Number = 2, Function = 3 };
    using Function = std::function<ValuePtr(const std::vector<ValuePtr>& arguments)>;

    Value() = default;
    explicit Value(long double number) : payload_(number) {}
    explicit Value(std::string text) : payload_(std::move(text)) {}
    virtual ~Value() = default;

    static ValuePtr number(long double f) { return std::make_shared<Value>(f); }

    // Arithmetic on the numbers of both operands, in extended precision, giving a new value.
    // Division by zero follows IEEE arithmetic; the remainder has the sign of the dividend.
    virtual ValuePtr add(const Value& other) const;
    virtual ValuePtr subtract(const Value& other) const;
    virtual ValuePtr multiply(const Value& other) const;
    virtual ValuePtr divide(const Value& other) const;
    virtual ValuePtr remainder(const Value& other) const;
    virtual ValuePtr negate() const;

    virtual void set(std::string text);
    virtual void set(long double number);
    virtual void set(Function function);
    virtual void set(const Value& other);
    Value& operator=(std::string text)
    {
        set(std::move(text));
        return *this;
    }
    Value& operator=(long double number)
    {
        set(number);
        return *this;
    }
    Value& operator=(Function function)
    {
        set(std::move(function));
        return *this;
    }

    // Two values are equal when their text forms are.
    virtual bool equals(const Value& other) const;
    virtual bool equals(long double number) const;
    virtual bool equals(std::string_view text) const;
    // The difference of this value's number and `number`, truncated to an integer.
    virtual std::int64_t compare(long double number) const;

    // The number truncated toward zero and reduced modulo 2^64 into a signed 64-bit integer, so
    // that -1 and 0xFFFFFFFFFFFFFFFF both give all bits set. NaN and the infinities give 0.
    virtual std::int64_t integer() const;
    // The number; a string reads as a decimal number, the null and function kinds give 0.
    virtual long double f() const;
    // Calls a function value; any other kind fails with "Value must be a function type".
    virtual ValuePtr call(const std::vector<ValuePtr>& arguments) const;

    Type type() const { return Type(payload_.index()); }
    ValuePtr copy() const { return std::make_shared<Value>(*this); }
    // "null", the number in its shortest exact-enough decimal form, or the string itself.
    std::string text() const;

private:
    // The index of each alternative is its Type: keep the order of the enumeration.
    std::variant<std::monostate, std::string, long double, Function> payload_;
};

// The shortest decimal text that reads back as the same extended-precision number ("161",
// "0.65", "-inf", "nan").
std::string formatNumber(long double number);

}  // namespace quill
