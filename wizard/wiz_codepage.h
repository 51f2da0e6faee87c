// The ANSI code page of the generated files: text held in UTF-8 becomes
// Windows-1252 bytes when a file is written or a banner is encoded.
#pragma once

#include <string>
#include <string_view>

// UTF-8 text in Windows-1252: characters the code page lacks become '?'; a byte
// that begins no valid UTF-8 sequence is kept as it stands (already 8-bit text).
std::string wiz_to_cp1252(std::string_view utf8);
