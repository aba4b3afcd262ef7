#include "Ini.h"

#include <string_view>

#include <fmt/printf.h>

#include "base/Error.h"
#include "sstring/sstring.h"

namespace quill {

const std::string& Ini::get(const std::string& key) const
{
    auto it = values.find(key);
    if (it == values.end()) fail(fmt::sprintf("Missing catalogue key '%s'", key));
    return it->second;
}

std::string Ini::getOrKey(const std::string& key) const
{
    auto it = values.find(key);
    return it == values.end() ? key : it->second;
}

int Ini::forEach(const std::function<int(const std::string&, const std::string&)>& callback) const
{
    for (const auto& [key, value] : values) {
        int r = callback(key, value);
        if (r != 0) return r;
    }
    return 0;
}

void Ini::load(Stream& source)
{
    Bytes bytes = source.readToEnd();
    // Editors on Windows may start the file with a byte order mark, which would otherwise hide
    // the first header.
    std::string_view text =
        withoutByteOrderMark(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::string section;
    std::size_t at = 0;
    std::size_t number = 0;
    while (at < text.size()) {
        ++number;
        // A line ends at LF, CR LF or a lone CR.
        std::size_t stop = text.find_first_of("\r\n", at);
        if (stop == std::string_view::npos) stop = text.size();
        std::string line = strip(text.substr(at, stop - at));
        at = stop;
        if (at < text.size() && text[at] == '\r') {
            ++at;
            if (at < text.size() && text[at] == '\n') ++at;
        } else if (at < text.size()) {
            ++at;
        }

        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // The name between the brackets is kept as written, spaces included.
            section = line.substr(1, line.size() - 2);
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = strip(std::string_view(line).substr(0, equals));
        std::string value = strip(std::string_view(line).substr(equals + 1));
        std::string fullKey = section.empty() ? key : section + "/" + key;
        lines[fullKey] = number;
        values[fullKey] = std::move(value);
    }
}

}  // namespace quill
