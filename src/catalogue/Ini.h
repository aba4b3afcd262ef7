// A localisation catalogue: an INI-style text of "[section]" headers and "key = value" lines.
// Each line is stripped of surrounding white space first; empty lines, lines starting with "#"
// or ";" and lines that are neither a header nor an entry are ignored. An entry's full key is
// "section/key" (or the bare key before the first header); the value is everything after the
// first "=", stripped. There is no quoting, escaping or inline comment, and a later entry with
// the same full key replaces the earlier one. A UTF-8 byte order mark at the start is skipped.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "stream/Stream.h"

namespace quill {

class Ini {
public:
    Ini() = default;
    explicit Ini(Stream& source) { load(source); }
    virtual ~Ini() = default;

    // The value of a full key; a missing key fails with "Missing catalogue key '%s'".
    virtual const std::string& get(const std::string& key) const;
    // The value, or the key itself when the catalogue lacks it.
    virtual std::string getOrKey(const std::string& key) const;
    // Calls `callback` for every entry in key order until it returns non-zero; returns that
    // value, or 0.
    virtual int forEach(const std::function<int(const std::string& key, const std::string& value)>& callback) const;
    // Reads `source` to its end and adds its entries.
    virtual void load(Stream& source);

    std::map<std::string, std::string> values;
    // The line (from 1) of the entry that gave each full key its value, for messages about it.
    std::map<std::string, std::size_t> lines;
};

}  // namespace quill
