#include "Diagnostics.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace quill {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

DiagnosticSink& currentSink()
{
    static DiagnosticSink sink;
    return sink;
}

}  // namespace

void diagnostic(const std::string& line)
{
    std::lock_guard lock(sinkMutex());
    if (const DiagnosticSink& sink = currentSink()) return sink(line);
    // Flushed at once, so that the lines stand between the program's other output in the order
    // they happened, also when standard output is a pipe.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

DiagnosticSink setDiagnosticSink(DiagnosticSink sink)
{
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

}  // namespace quill
