// The subcommands of the console program, one registration function per area.
#pragma once

#include <vector>

namespace CLI {
class App;
}

namespace quill::cli {

void addArchiveCommands(CLI::App& app);     // languages, zip
void addPatcherCommands(CLI::App& app);     // expr, patch, texts
void addDiscCommands(CLI::App& app);        // iso, cso
void addScriptCommands(CLI::App& app);      // asm, disasm, btd
void addPictureCommands(CLI::App& app);     // img
void addTranslateCommands(CLI::App& app);   // translate
void addTranslatorCommands(CLI::App& app);  // check, pack, new-language, unpack

// The program's arguments as the parser is to see them. An expression may begin with "-"
// ("-(2 + 3)"), which the parser would take for an option, so every argument after "expr" is
// passed as a positional one (after a "--" of its own; a "--" the user gave is dropped, as no
// expression is "--"), unless one of them asks for help.
std::vector<char*> parserArguments(int argc, char** argv);

}  // namespace quill::cli
