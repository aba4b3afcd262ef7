// The program's texts and paths are UTF-8; the Windows API takes UTF-16. Every text enters or
// leaves a window through the platform layer's two conversions, under the windows' short names.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace quill::win32 {

using platform::wide;

inline std::string utf8(const std::wstring& text)
{
    return platform::narrow(text);
}

}  // namespace quill::win32
