// The diagnostic lines of the core ("start", the disc id, "script: %s", "Can't map '%s'", the
// image writer's "data (%s) : %d", the patch records' trace lines, the assembler's messages):
// one line per event, written through one process-wide sink. Without a sink of their own, the
// lines go to standard output as they happen, which every program keeps for them (the Windows
// window program its console too); a front end or a tool may take them instead.
#pragma once

#include <functional>
#include <string>

namespace quill {

using DiagnosticSink = std::function<void(const std::string& line)>;

// Writes one line (without its line feed) to the current sink. Any thread may call it; the lines
// of two threads do not mix.
void diagnostic(const std::string& line);

// Replaces the sink for the whole process and returns the one it replaces; an empty sink means
// standard output. A sink is called under the lock that keeps lines apart, so it must not write
// a diagnostic line itself.
DiagnosticSink setDiagnosticSink(DiagnosticSink sink);

}  // namespace quill
