// make-block-image FORMAT IN OUT [padded]: writes the plain image IN as a test fixture in FORMAT,
// one of cso0, cso2-deflate, cso2-lz4, zso, dax (see BlockImageWriters.h), with 16 KiB blocks
// and an index shift of 2 for the CSO and ZSO forms and an uncompressed area for the DAX; with
// "padded", a short last block is padded to a whole block before it is coded. For
// fuzz/make-seeds; the tests call the writers directly.
#include <cstdio>
#include <exception>
#include <string>

#include "BlockImageWriters.h"
#include "stream/FileStream.h"

using namespace quill;
using namespace quill::test;

int main(int argc, char** argv)
{
    const bool padded = argc == 5 && std::string(argv[4]) == "padded";
    if (argc != 4 && !padded) {
        std::fprintf(stderr, "usage: make-block-image cso0|cso2-deflate|cso2-lz4|zso|dax IN OUT [padded]\n");
        return 2;
    }
    try {
        const std::string format = argv[1];
        Bytes image = readWholeFile(argv[2]);
        CsoLayout cso;
        cso.blockSize = 16384;
        cso.shift = 2;
        cso.last = padded ? LastBlock::Padded : LastBlock::Short;
        Bytes out;
        if (format == "cso0") {
            cso.version = 0;
            out = writeCso(image, cso);
        } else if (format == "cso2-deflate" || format == "cso2-lz4") {
            cso.version = 2;
            // Alternate the codings so that both kinds of compressed block and stored ones meet.
            const bool lz4First = format == "cso2-lz4";
            cso.coding = [lz4First](std::uint64_t b) {
                return (b % 2 == 0) == lz4First ? BlockCoding::Lz4 : BlockCoding::Deflate;
            };
            out = writeCso(image, cso);
        } else if (format == "zso") {
            cso.magic = "ZISO";
            out = writeCso(image, cso);
        } else if (format == "dax") {
            out = writeDax(image, DaxLayout{1, {{1, 2}}, cso.last});
        } else {
            std::fprintf(stderr, "make-block-image: unknown format %s\n", argv[1]);
            return 2;
        }
        writeWholeFile(argv[3], out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-block-image: %s\n", e.what());
        return 1;
    }
    return 0;
}
