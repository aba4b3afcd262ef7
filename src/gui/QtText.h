// The program's texts (catalogue texts, messages, the build stamp) are UTF-8 byte strings;
// Qt's controls take UTF-16. Every text enters a window through this one conversion, so that
// no window reads the bytes in another encoding.
#pragma once

#include <QString>

#include <string>

namespace quill::gui {

inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace quill::gui
