// quill-pack FOLDER OUT.zip: packs the patch archive at build time with the code and rules of
// quill pack, so that what ships and what a translator packs are made alike (the parts of a
// patch, each PO file beside the table compiled from it; build files and editor leftovers left
// out).
#include <cstdio>
#include <exception>

#include "patchtools/PatchPack.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quill-pack FOLDER OUT.zip\n");
        return 2;
    }
    try {
        quill::packPatch(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quill-pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
