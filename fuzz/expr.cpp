// Fuzz harness for the expression evaluator: any input is evaluated with a resolver that knows a
// number variable (which ++ and -- change), a text, a function and a name that resolves by
// evaluating another expression, as the patch scripts' definitions do. The result, never null,
// is turned into its text, integer and number; failures are quill::Error.
// Seed corpus: seeds/expr (the expressions of the patch scripts).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expr/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quill;
    auto counter = Value::number(0xA1);
    auto text = std::make_shared<Value>(std::string("glyph"));
    auto sum = std::make_shared<Value>();
    sum->set(Value::Function([](const std::vector<ValuePtr>& arguments) {
        long double total = 0;
        for (const ValuePtr& a : arguments) total += a->f();
        return Value::number(total);
    }));
    ResolverList resolvers{[&](const std::string& name) -> ValuePtr {
        if (name == "reg_start") return counter;
        if (name == "name") return text;
        if (name == "sum") return sum;
        if (name == "glyph_addr") return evaluate("0xF3E40 + reg_start * 2");
        if (name == "unknown") throw Error("not here");
        return nullptr;
    }};
    try {
        ValuePtr result = evaluate(std::string_view(reinterpret_cast<const char*>(data), size), resolvers);
        if (!result) std::abort();
        (void)result->text();
        (void)result->integer();
        (void)result->f();
    } catch (const Error&) {
    }
    return 0;
}
