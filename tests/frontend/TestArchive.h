// The small patch archive of the front end's tests: the shipped English and Spanish catalogues,
// a third catalogue ("Testish") without a translation table and with texts missing, translation
// tables for English and Spanish with known dates, and the background picture.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "catalogue/Languages.h"
#include "sfs_zip/ZipTestUtil.h"
#include "stream/FileStream.h"
#include "translation/PatchArchive.h"

namespace quill::test {

// The date of the test archive's English translation table: 2018-06-30 21:25:48 (DOS times
// count seconds in twos), a Saturday.
inline constexpr std::uint16_t kEnglishTableDate = ((2018 - 1980) << 9) | (6 << 5) | 30;
inline constexpr std::uint16_t kEnglishTableTime = (21 << 11) | (25 << 5) | (48 / 2);
inline constexpr const char* kEnglishUpdated = "Updated: Sat, 30 Jun 2018 21:25:48 UTC";
// The Spanish table's: 2024-02-29 07:08:10, a Thursday.
inline constexpr std::uint16_t kSpanishTableDate = ((2024 - 1980) << 9) | (2 << 5) | 29;
inline constexpr std::uint16_t kSpanishTableTime = (7 << 11) | (8 << 5) | (10 / 2);
inline constexpr const char* kSpanishUpdated = "Updated: Thu, 29 Feb 2024 07:08:10 UTC";

inline Bytes sourceFile(const std::string& relative)
{
    return readWholeFile(std::string(QUILL_SOURCE_DIR) + "/" + relative);
}

// The third catalogue: a language whose translation table the archive lacks, and which lacks
// some texts (they show as their keys).
inline const char* kTestishCatalogue =
    "[lang]\nid = 99\nname = Testish\nacro = tt\n"
    "[app]\ntranslate = T&ranslate-tt\nbuild_cso = CSO-tt\numd_pad = Pad-tt\nrip = Rip-tt\n"
    "rip_voices = Voices-tt\nrip_music = Music-tt\nrip_snd_eff = Sound &effects of a length that no box shows whole\n"
    "estimated_output = tt %d tt\n";

// Opens, as the process-wide patch archive, one with the shipped English and Spanish catalogues,
// the "Testish" catalogue, translation tables for English and Spanish only, and the background
// picture; then reads its languages for a system whose language number is `systemLanguage`.
inline void openTestArchive(int systemLanguage = 9)
{
    // Times in the archive are local times; the tests read them in UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    auto stored = [](const std::string& name, Bytes data, std::uint16_t date = 0, std::uint16_t time = 0) {
        return LocalRecord{.name = name,
                           .data = data,
                           .uncompressedSize = std::uint32_t(data.size()),
                           .dosDate = date,
                           .dosTime = time}
            .bytes();
    };
    Bytes archive = concat({
        stored("locale/en.txt", sourceFile("patch/locale/en.txt")),
        stored("locale/es.txt", sourceFile("patch/locale/es.txt")),
        stored("locale/tt.txt", toBytes(kTestishCatalogue)),
        stored("texts/en.bin", toBytes("table"), kEnglishTableDate, kEnglishTableTime),
        stored("texts/es.bin", toBytes("tabla"), kSpanishTableDate, kSpanishTableTime),
        stored("bg.jpg", sourceFile("patch/bg.jpg")),
    });
    openPatchArchive(archive);
    loadLanguages(patchArchive(), systemLanguage);
    setCurrentCatalogue(nullptr);
}

inline int languageIndex(const std::string& acro)
{
    for (std::size_t i = 0; i < languages().size(); ++i)
        if (languages()[i]->getOrKey("lang/acro") == acro) return int(i);
    return -1;
}

}  // namespace quill::test
