// The evaluator of the patch scripts' arithmetic: evaluate() turns a text such as
// "glyph_addr_base + glyph_base * 2" or "(reg_start++)" into a number Value. Names are resolved
// by callbacks that the caller supplies; the first one that knows a name supplies its value.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"
#include "base/Error.h"

namespace quill {

// Answers a name with its value, or with null when the name is not its own. A resolver that
// throws counts as one that does not know the name, unless it throws AbortEvaluation.
using Resolver = std::function<ValuePtr(const std::string& name)>;
using ResolverList = std::vector<Resolver>;

// A failure that must end the whole evaluation instead of being taken for an unknown name:
// runaway nesting would otherwise surface as a puzzling "Unknown value" far from its cause.
class AbortEvaluation : public Error {
public:
    using Error::Error;
};

// Evaluates a text with the given resolvers, which are the current list for the time of the
// call (a resolver may evaluate again with a list of its own; the outer list comes back when that
// nested call returns). Trailing tokens after a complete expression are ignored. The result is
// never null.
ValuePtr evaluate(std::string_view text, const ResolverList& resolvers);
// Evaluates with the current resolver list (empty outside any evaluation or ResolverScope).
ValuePtr evaluate(std::string_view text);

// Makes a list the current resolver list for the lifetime of the scope and puts the previous
// list back when it ends. The list is kept per thread, so evaluations on different threads do
// not see each other's resolvers.
class ResolverScope {
public:
    explicit ResolverScope(ResolverList resolvers);
    ~ResolverScope();
    ResolverScope(const ResolverScope&) = delete;
    ResolverScope& operator=(const ResolverScope&) = delete;

private:
    ResolverList previous_;
};

// The list that names are resolved with right now.
const ResolverList& currentResolvers();

// How deeply parentheses, signs and nested evaluations may nest before the evaluation fails
// (with AbortEvaluation) instead of running out of stack.
inline constexpr int kMaxExpressionNesting = 1000;

}  // namespace quill
