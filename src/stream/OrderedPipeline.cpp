#include "OrderedPipeline.h"

#include "platform/Platform.h"

namespace quill {

namespace {

// The bytes that the jobs in flight of one pipeline may hold before it gets fewer than two
// slots per worker: with both pools of a translation at their bound, the process stays well
// below 100 MiB.
constexpr std::size_t kSlotBytes = 32u << 20;

}  // namespace

unsigned pipelineThreads(unsigned asked)
{
    return std::clamp(asked ? asked : platform::usableProcessors(), 1u, kMaxPipelineThreads);
}

std::size_t pipelineSlots(unsigned threads, std::size_t jobBytes)
{
    const std::size_t fit = kSlotBytes / std::max<std::size_t>(jobBytes, 1);
    return std::max(std::size_t(threads) + 1, std::min(2 * std::size_t(threads) + 1, fit));
}

}  // namespace quill
