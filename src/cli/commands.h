// The subcommands of the console program, one registration function per area.
#pragma once

namespace CLI {
class App;
}

namespace quill::cli {

void addArchiveCommands(CLI::App& app);    // languages, zip
void addPatcherCommands(CLI::App& app);    // expr, patch, texts
void addDiscCommands(CLI::App& app);       // iso, cso
void addScriptCommands(CLI::App& app);     // asm, disasm, btd
void addPictureCommands(CLI::App& app);    // img
void addTranslateCommands(CLI::App& app);  // translate

}  // namespace quill::cli
