// quill-po2bin IN.po OUT.bin: compiles a translation table from its PO file by the code that
// quill pack and the build's quill-pack use, without the rest of a patch.
// Untranslated and fuzzy entries take their msgid (the source-language line); an entry
// without msgctxt or a repeated id stops the build with the file and line.
#include <cstdio>
#include <exception>

#include "stream/FileStream.h"
#include "texts/PoTable.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quill-po2bin IN.po OUT.bin\n");
        return 2;
    }
    try {
        quill::writeWholeFile(argv[2], quill::compilePo(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quill-po2bin: %s\n", e.what());
        return 1;
    }
    return 0;
}
