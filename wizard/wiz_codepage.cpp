// UTF-8 to Windows-1252.
#include "wiz_codepage.h"

#include <cstdint>

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; 0 where the code page
// leaves the byte unassigned (the system then keeps the byte itself).
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char to_byte(uint32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return char(code);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == code) return char(0x80 + i);
    if (kHighControls[i] == 0 && code == uint32_t(0x80 + i)) return char(code);
  }
  return '?';
}

// Length of the UTF-8 sequence that begins at text[i] and its code point; 0
// when the bytes there form no valid sequence.
size_t decode(std::string_view text, size_t i, uint32_t &code) {
  unsigned char lead = (unsigned char)text[i];
  size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = (unsigned char)text[i + k];
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string wiz_to_cp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = (unsigned char)utf8[i];
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    uint32_t code = 0;
    size_t length = decode(utf8, i, code);
    if (length == 0) {
      out += char(c);
      ++i;
    } else {
      out += to_byte(code);
      i += length;
    }
  }
  return out;
}
