// Every archive of the third-party ZIP corpus either yields its entries' exact bytes (checked
// against the CRC-32 values that 7-Zip lists) or ends in a clear quill::Error; any other
// exception, a crash or a hang fails the test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "TestUtil.h"
#include "ZipTestUtil.h"
#include "sstring/sstring.h"

using namespace quill;
using namespace quill::test;

namespace {

// Path and CRC-32 (absent for encrypted files) of every file, not folder, of a "7z l -slt" listing.
std::map<std::string, std::optional<std::uint32_t>> listedFiles(const std::filesystem::path& listing)
{
    // A path listed twice keeps the CRC of its last block, which agrees with the tree, where a
    // later record of the same name wins.
    std::map<std::string, std::optional<std::uint32_t>> files;
    // If the listing cannot be opened, the loop below does not run and the map stays empty. The
    // archive is then still read, but without a comparison of CRCs.
    std::ifstream in(listing);
    std::string line, path;
    // The path and the folder flag outlive the line they were read from. They describe the entry
    // whose CRC line comes next, so the code relies on Path and Folder standing before CRC in a
    // block.
    bool folder = false;
    while (std::getline(in, line)) {
        // rfind with position 0 can match just at the start of the line, so this is a test for a
        // prefix; the numbers given to substr are the prefix lengths 7, 9 and 6. A Path line that
        // no CRC line follows adds nothing to the map, because the next Path line replaces it.
        if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
        // "+" marks a folder, and another value clears the flag again. A block without a Folder
        // line keeps the flag of the block before it.
        if (line.rfind("Folder = ", 0) == 0) folder = line.substr(9) == "+";
        // The CRC line is what completes an entry: the path and flag collected so far are used
        // here. Folders are left out because they have no bytes to compare.
        if (line.rfind("CRC = ", 0) == 0 && !folder) {
            std::string crc = line.substr(6);
            // The value is hexadecimal, so "0000001F" becomes 31. An empty value becomes nullopt,
            // which readEverything takes as the sign of an encrypted file that must not be
            // readable.
            files[path] = crc.empty() ? std::nullopt : std::optional(std::uint32_t(std::stoul(crc, nullptr, 16)));
        }
    }
    return files;
}

std::uint32_t crcOf(const Bytes& data)
{
    // Zero is the value zlib starts a CRC-32 from, and also the result for empty data, so an empty
    // file matches a listed 00000000. The length is cast to zlib's uInt, which is wide enough for
    // entries within the reader's limit of 67108864 bytes.
    return std::uint32_t(crc32(0, data.data(), uInt(data.size())));
}

// The entry at a "/"-separated path, matched name by name (a backslash is part of a name here,
// as it is in the archive), or null.
ZipEntry* findListed(ZipEntry& root, const std::string& path)
{
    // The pointer returned at the end points into the tree and owns nothing, so it is good for as
    // long as the caller keeps the archive.
    ZipEntry* at = &root;
    for (const std::string& name : split(path, '/')) {
        // The map is searched directly, and not through get(), because get() throws for a missing
        // name. Here a missing name is an expected outcome that the caller counts, so the search
        // gives null at the first component it does not find.
        auto it = at->named_children.find(name);
        if (it == at->named_children.end()) return nullptr;
        at = it->second.get();
    }
    return at;
}

// Reads an archive the way the program would: index it, read every file that 7-Zip lists (in
// path order), then every entry with data. Returns "ok" or the first error; "ok, names differ"
// when some listed name is not in the tree (7-Zip shows names converted from other character
// sets, and a name for an entry without one).
std::string readEverything(const std::filesystem::path& file,
                           const std::map<std::string, std::optional<std::uint32_t>>& listed)
{
    try {
        // Building the archive is inside the try as well, so an archive refused while it is
        // indexed gives its message in the same way as one that fails at a later read.
        auto archive = archiveFile(file.string());
        bool namesDiffer = false;
        for (const auto& [path, crc] : listed) {
            // A name that is not found does not fail the test or end the loop. It changes the
            // outcome to "ok, names differ", which the table would have to list, and the entry
            // itself is still read by the second pass.
            ZipEntry* e = findListed(*archive, path);
            if (!e) {
                namesDiffer = true;
                continue;
            }
            // An error thrown here ends the reading of the whole archive. Where several listed
            // files cannot be read, the outcome is therefore the message for the first of them in
            // the order of the map, which makes it the same on each run.
            Bytes data = e->read_all();
            // A wrong CRC is recorded as a failure but does not stop the loop, so the other files
            // are still compared. A file without a CRC should have thrown in read_all(), and
            // coming this far with one is itself the failure.
            if (crc)
                EXPECT_EQ(crcOf(data), *crc) << path;
            else
                ADD_FAILURE() << path << ": an encrypted entry was read";
        }
        // The second pass reaches entries the listing could not lead to, such as those whose names
        // 7-Zip shows converted. It keeps its own stack of entries and does not recurse, so a
        // deeply nested name in an archive cannot exhaust the call stack.
        std::vector<ZipEntry*> pending{archive.get()};
        while (!pending.empty()) {
            ZipEntry* e = pending.back();
            pending.pop_back();
            // Children are pushed for each entry taken from the stack, whether or not it has data,
            // so the pass covers the whole tree. Its order differs from that of the listing.
            for (const auto& [name, child] : e->named_children) pending.push_back(child.get());
            // The bytes are dropped, as there is no CRC known for an entry found this way. What
            // counts is whether read_all() throws. Files already read by the first pass are read
            // once more.
            if (e->has_data()) e->read_all();
        }
        return namesDiffer ? "ok, names differ" : "ok";
    } catch (const Error& e) {
        // The message itself is the outcome that is compared with kExpected. Since the handler
        // takes quill's Error alone, another kind of exception leaves this function and fails the
        // test.
        return e.what();
    }
}

// What reading each archive ends in. The archive is read front to back through its local
// headers, so archives whose entries carry their sizes in data descriptors only, zip64 sizes,
// prefixes or padding end in a message that says why, as do those whose central directory
// lists other names than their entries; other methods and encryption end in their own
// messages. Archives absent from the table fail the test, so a new corpus file gets looked at.
const std::map<std::string, std::string> kExpected = {
    {"test_compat_zip_1.zip",
     "This ZIP cannot be read front to back at offset 62: 'META-INF/MANIFEST.MF' keeps its sizes after its data (a "
     "data descriptor, as Java and macOS write them), so the next entry cannot be found; make it with quill pack or "
     "zip"},
    {"test_compat_zip_2.zip",
     "This ZIP cannot be read front to back at offset 35: the sizes in the entry before it are wrong, or other bytes "
     "lie between the entries; make it with quill pack or zip"},
    {"test_compat_zip_3.zip", "ok"},
    {"test_compat_zip_4.zip",
     "This ZIP cannot be read front to back at offset 0: it does not begin with an entry (a self-extracting archive, "
     "or bytes before the first entry); make it with quill pack or zip"},
    {"test_compat_zip_5.zip",
     "This ZIP cannot be read front to back at offset 61: 'Metadata/Job_PT.xml' keeps its sizes after its data (a data "
     "descriptor, as Java and macOS write them), so the next entry cannot be found; make it with quill pack or zip"},
    {"test_compat_zip_6.zip", "ok"},
    {"test_compat_zip_7.xps",
     "This ZIP cannot be read front to back at offset 61: 'Metadata/Job_PT.xml' keeps its sizes after its data (a data "
     "descriptor, as Java and macOS write them), so the next entry cannot be found; make it with quill pack or zip"},
    {"test_compat_zip_8.zip", "ok"},
    {"test_read_data_into_fd_size_exceeds_declared_deflate.zip",
     "Deflate data of '/first' inflates to more than 10 bytes"},
    {"test_read_data_into_fd_size_exceeds_declared_stored.zip", "ok"},
    {"test_read_format_zip.zip",
     "This ZIP cannot be read front to back at offset 205: the sizes in the entry before it are wrong, or other bytes "
     "lie between the entries; make it with quill pack or zip"},
    {"test_read_format_zip_7075_utf8_paths.zip",
     "This ZIP's central directory and its entries disagree: its central directory lists 'File 2 - \x94.txt', which no "
     "entry holds; make it with quill pack or zip"},
    {"test_read_format_zip_7z_deflate.zip", "ok"},
    {"test_read_format_zip_7z_lzma.zip", "ok"},
    {"test_read_format_zip_bz2_hang.zip", "The data of '0000' runs past the end of the archive"},
    {"test_read_format_zip_bzip2.zipx", "Unknown method 0x000C for file '/vimrc'"},
    {"test_read_format_zip_bzip2_multi.zipx", "Unknown method 0x000C for file '/smartd.conf'"},
    {"test_read_format_zip_comment_stored_1.zip", "ok"},
    {"test_read_format_zip_comment_stored_2.zip", "ok"},
    {"test_read_format_zip_encryption_data.zip", "Not supported encrypted files"},
    {"test_read_format_zip_encryption_header.zip",
     "This ZIP cannot be read front to back at offset 746: the sizes in the entry before it are wrong, or other bytes "
     "lie between the entries; make it with quill pack or zip"},
    {"test_read_format_zip_encryption_partially.zip", "Not supported encrypted files"},
    {"test_read_format_zip_extra_padding.zip",
     "This ZIP cannot be read front to back at offset 132: the sizes in the entry before it are wrong, or other bytes "
     "lie between the entries; make it with quill pack or zip"},
    {"test_read_format_zip_filename_cp866.zip", "ok"},
    {"test_read_format_zip_filename_cp932.zip", "ok"},
    {"test_read_format_zip_filename_koi8r.zip", "ok"},
    {"test_read_format_zip_filename_utf8_jp.zip", "ok"},
    {"test_read_format_zip_filename_utf8_ru.zip", "ok"},
    {"test_read_format_zip_filename_utf8_ru2.zip", "ok"},
    {"test_read_format_zip_high_compression.zip",
     "This ZIP cannot be read front to back at offset 82: the sizes in the entry before it are wrong, or other bytes "
     "lie between the entries; make it with quill pack or zip"},
    {"test_read_format_zip_jar.jar", "ok"},
    {"test_read_format_zip_length_at_end.zip",
     "This ZIP cannot be read front to back at offset 79: 'hello.txt' keeps its sizes after its data (a data "
     "descriptor, as Java and macOS write them), so the next entry cannot be found; make it with quill pack or zip"},
    {"test_read_format_zip_lzma.zipx", "ok"},
    {"test_read_format_zip_lzma_alone_leak.zipx",
     "This ZIP cannot be read front to back at offset 68: the sizes in the entry before it are wrong, or other bytes "
     "lie between the entries; make it with quill pack or zip"},
    {"test_read_format_zip_lzma_multi.zipx", "ok"},
    {"test_read_format_zip_lzma_stream_end.zipx", "Not supported EOS for LZMA"},
    {"test_read_format_zip_mac_metadata.zip",
     "This ZIP cannot be read front to back at offset 63: 'file3' keeps its sizes after its data (a data descriptor, "
     "as Java and macOS write them), so the next entry cannot be found; make it with quill pack or zip"},
    {"test_read_format_zip_malformed1.zip", "The data of '0000' runs past the end of the archive"},
    {"test_read_format_zip_msdos.zip", "ok"},
    {"test_read_format_zip_nested.zip", "ok"},
    {"test_read_format_zip_nofiletype.zip", "ok"},
    {"test_read_format_zip_padded1.zip",
     "This ZIP cannot be read front to back at offset 0: it does not begin with an entry (a self-extracting archive, "
     "or bytes before the first entry); make it with quill pack or zip"},
    {"test_read_format_zip_padded2.zip",
     "This ZIP cannot be read front to back at offset 310: the sizes in the entry before it are wrong, or other bytes "
     "lie between the entries; make it with quill pack or zip"},
    {"test_read_format_zip_padded3.zip",
     "This ZIP cannot be read front to back at offset 0: it does not begin with an entry (a self-extracting archive, "
     "or bytes before the first entry); make it with quill pack or zip"},
    {"test_read_format_zip_pkware_unix.zip", "ok"},
    {"test_read_format_zip_ppmd8.zipx", "Unknown method 0x0062 for file '/vimrc'"},
    {"test_read_format_zip_ppmd8_aes256_streaming.zipx",
     "This ZIP cannot be read front to back at offset 71: 'encrypted_file.txt' keeps its sizes after its data (a data "
     "descriptor, as Java and macOS write them), so the next entry cannot be found; make it with quill pack or zip"},
    {"test_read_format_zip_ppmd8_crash_1.zipx",
     "Unknown kind 0x0807: this ZIP cannot be read front to back at offset 0: it does not begin with an entry (a "
     "self-extracting archive, or bytes before the first entry); make it with quill pack or zip"},
    {"test_read_format_zip_ppmd8_crash_2.zipx",
     "Unknown kind 0x0807: this ZIP cannot be read front to back at offset 0: it does not begin with an entry (a "
     "self-extracting archive, or bytes before the first entry); make it with quill pack or zip"},
    {"test_read_format_zip_ppmd8_multi.zipx", "Unknown method 0x0062 for file '/smartd.conf'"},
    {"test_read_format_zip_size_exceeds_declared_deflate.zip",
     "Deflate data of '/first' inflates to more than 10 bytes"},
    {"test_read_format_zip_size_exceeds_declared_stored.zip", "ok"},
    {"test_read_format_zip_symlink.zip", "ok"},
    {"test_read_format_zip_symlink_unsupported_compression.zip", "Unknown method 0x00C8 for file '/bad_symlink'"},
    {"test_read_format_zip_traditional_encryption_data.zip", "Not supported encrypted files"},
    {"test_read_format_zip_uncompressed_size_off_by_4gib.zip",
     "The data of 'hello.txt' runs past the end of the archive"},
    {"test_read_format_zip_ux.zip", "ok"},
    {"test_read_format_zip_winzip_aes128.zip", "Not supported encrypted files"},
    {"test_read_format_zip_winzip_aes256.zip", "Not supported encrypted files"},
    {"test_read_format_zip_winzip_aes256_large.zip", "Not supported encrypted files"},
    {"test_read_format_zip_winzip_aes256_large_bzip2.zip", "Not supported encrypted files"},
    {"test_read_format_zip_winzip_aes256_large_lzma.zip", "Not supported encrypted files"},
    {"test_read_format_zip_winzip_aes256_large_ppmd.zip", "Not supported encrypted files"},
    {"test_read_format_zip_winzip_aes256_large_xz.zip", "Not supported encrypted files"},
    {"test_read_format_zip_winzip_aes256_large_zstd.zip", "Not supported encrypted files"},
    {"test_read_format_zip_winzip_aes256_stored.zip", "Not supported encrypted files"},
    {"test_read_format_zip_with_invalid_traditional_eocd.zip",
     "The data of 'test1.txt' runs past the end of the archive"},
    {"test_read_format_zip_xz_multi.zipx", "Unknown method 0x005F for file '/bash.bashrc'"},
    {"test_read_format_zip_zip64a.zip", "The data of '-' runs past the end of the archive"},
    {"test_read_format_zip_zip64b.zip", "The data of '-' runs past the end of the archive"},
    {"test_read_format_zip_zipx_lzma_oom.zipx", "Can't decode buffer 9"},
    {"test_read_format_zip_zstd.zipx", "Unknown method 0x005D for file '/vimrc'"},
    {"test_read_format_zip_zstd_multi.zipx", "Unknown method 0x005D for file '/smartd.conf'"},
};

}  // namespace

TEST(ZipCorpus, EveryArchiveEndsInItsBytesOrAClearError)
{
    REQUIRE_CORPUS();
    const auto dir = corpusDir() / "zip";
    std::vector<std::filesystem::path> files;
    // The listings lie in a folder inside this one. The test for regular files leaves that folder
    // out, and the prefix leaves out other files beside the archives.
    for (const auto& item : std::filesystem::directory_iterator(dir))
        if (item.is_regular_file() && item.path().filename().string().rfind("test_", 0) == 0)
            files.push_back(item.path());
    // The order of a directory iterator is not specified, so sorting keeps the order of the
    // failures the same between runs and machines.
    std::sort(files.begin(), files.end());
    // With no archives found, the loop below would check nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        std::string name = file.filename().string();
        SCOPED_TRACE(name);
        // The listing is named after the full file name with its extension, so a.zip would have
        // a.zip.7z-slt.txt. Keeping the extension separates archives that differ in it alone.
        std::string outcome = readEverything(file, listedFiles(dir / "EXPECTED-listings" / (name + ".7z-slt.txt")));
        // The lookup goes from the files to the table. A row whose archive is no longer in the
        // corpus is not noticed here.
        auto expected = kExpected.find(name);
        // For an unknown archive the failure prints the outcome in the form of a table row, so
        // that it can be judged and then added. A known one must match to the letter, offsets and
        // entry names included, so changing the wording of an error in the reader means changing
        // the rows here too.
        if (expected == kExpected.end())
            ADD_FAILURE() << "no expected outcome; this run gives: {\"" << name << "\", \"" << outcome << "\"},";
        else
            EXPECT_EQ(outcome, expected->second);
    }
}
