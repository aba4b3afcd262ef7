/*
 * Builds command-line validators that look a path up through platform::fileInfo and answer with an
 * empty string for a pass or with the error message to show.
 */
#include "PathChecks.h"

#include <optional>
#include <string>

#include "platform/Platform.h"

namespace quill::cli {

namespace {

CLI::Validator pathCheck(const std::string& description, std::optional<platform::FileKind> wanted)
{
    return CLI::Validator(
        [wanted](std::string& path) -> std::string {
            const std::optional<platform::FileInfo> info = platform::fileInfo(path);
            const bool folder = info && info->kind == platform::FileKind::Folder;
            // No wanted kind means that existence is enough; this has to be settled before *wanted
            // is read below.
            if (!wanted) return info ? "" : "Path does not exist: " + path;
            if (*wanted == platform::FileKind::Folder) {
                if (!info) return "Directory does not exist: " + path;
                return folder ? "" : "Directory is actually a file: " + path;
            }
            if (!info) return "File does not exist: " + path;
            // Only folders are refused, so any other existing kind passes here, not just
            // FileKind::File.
            return folder ? "File is actually a directory: " + path : "";
        },
        description);
}

}  // namespace

const CLI::Validator& existingFile()
{
    static const CLI::Validator check = pathCheck("FILE", platform::FileKind::File);
    return check;
}

const CLI::Validator& existingDirectory()
{
    static const CLI::Validator check = pathCheck("DIR", platform::FileKind::Folder);
    return check;
}

const CLI::Validator& existingPath()
{
    static const CLI::Validator check = pathCheck("PATH", std::nullopt);
    return check;
}

}  // namespace quill::cli
