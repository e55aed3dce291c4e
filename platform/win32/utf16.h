// Text between the program's UTF-8 and the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace rollshear {

std::wstring Utf16Of(std::string_view text);
std::string Utf8Of(std::wstring_view text);

}  // namespace rollshear
