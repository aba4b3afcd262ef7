#include "PatchArchive.h"

#include <unistd.h>

#include <memory>

#include "catalogue/Languages.h"
#include "catalogue/SystemLanguage.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"

namespace quill {

namespace {

std::shared_ptr<ZipArchive> gPatchArchive;

}  // namespace

void openPatchArchive(ByteSpan bytes)
{
    auto stream = std::make_shared<MemoryStream>(Bytes(bytes.begin(), bytes.end()));
    gPatchArchive = std::make_shared<ZipArchive>(stream);
}

ZipArchive& patchArchive()
{
    if (!gPatchArchive) fail("The patch archive is not open");
    return *gPatchArchive;
}

void loadLanguages()
{
    loadLanguages(patchArchive(), systemPrimaryLanguage());
}

std::string programDirectory()
{
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink does not say whether it cut the name short; a name that fills the buffer may be
    // cut.
    if (length <= 0 || std::size_t(length) >= path.size()) fail("Can't find the program's own file name");
    path.resize(std::size_t(length));
    return programDirectoryOf(path);
}

std::string programDirectoryOf(std::string_view executablePath)
{
    std::size_t separator = executablePath.find_last_of("/\\");
    if (separator == std::string_view::npos) return ".";
    return std::string(executablePath.substr(0, separator));
}

std::string programFile(const std::string& directory, const std::string& name)
{
    return directory + "/" + name;
}

}  // namespace quill
