// The program's texts and paths are UTF-8; the Windows API takes UTF-16. Every text enters or
// leaves a window through these two conversions and nowhere else.
#pragma once

#include <string>

namespace quill::win32 {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

}  // namespace quill::win32
