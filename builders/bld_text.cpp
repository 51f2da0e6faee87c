// Builder text services: code page, trimming, numbers and whole-file writing.
#include "bld_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bld_messages.h"
#include "host.h"

namespace {

// Converts between the UTF-8 text held in memory and the one-byte code page of the files, reads
// and formats numbers, and writes whole files. Text leaves through bld_to_codepage and
// bld_write_bytes, and comes back line by line through bld_from_codepage; one table of 32 code
// points serves both directions. The bld_write_generated pair wraps the same writer and turns its
// reason into a message for the user. Nothing is kept between calls.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Code points of the Windows-1252 bytes 0x80 to 0x9F; the five bytes the code
// page leaves undefined stand for the C1 controls of the same number.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up equal their code points, so only the 32 between need the
// table: 0x20AC is found at i = 0 and gives 0x80.
char codepage_byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return char(cp);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == cp) return char(0x80 + i);
  return '?';
}

// Three bytes are the longest form needed, because the callers pass only table entries and single
// byte values. 0x20AC becomes E2 82 AC.
void append_utf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// A text of blanks only lets b run up to e, so the result is empty. CR and LF are not blanks here
// and stay.
std::string bld_trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// The plain range test ignores the locale and leaves the bytes of multi-byte UTF-8 characters
// intact.
std::string bld_upper(std::string_view text) {
  std::string s(text);
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string bld_lower(std::string_view text) {
  std::string s(text);
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string bld_last_three(std::string_view text) {
  return std::string(text.size() > 3 ? text.substr(text.size() - 3) : text);
}

std::string bld_to_codepage(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character.
    int extra = c < 0x80             ? 0
                : (c & 0xE0) == 0xC0 ? 1
                : (c & 0xF0) == 0xE0 ? 2
                : (c & 0xF8) == 0xF0 ? 3
                                     : -1;
    // A stray continuation byte or a sequence cut off by the end of the text costs one '?' and one
    // byte, so reading resumes at the very next byte.
    if (extra < 0 || i + extra >= utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    // The shift leaves just the payload bits of the lead byte. For C3 A9 the mask is 0x1F, giving
    // 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = utf8[i + k];
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    // A well-formed character outside the code page also ends as one '?', but here the whole
    // sequence is skipped.
    out += codepage_byte(cp);
    i += extra + 1;
  }
  return out;
}

std::string bld_from_codepage(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80)
      out += char(c);
    else if (c < 0xA0)
      append_utf8(out, kHighControls[c - 0x80]);
    else
      append_utf8(out, c);
  }
  return out;
}

double bld_leading_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  // The index moves past either sign, while only '-' sets the flag.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    value = value * 10 + (text[i++] - '0');
  // Digits are optional on both sides of the point, so "-.5" gives -0.5. A second point ends the
  // number: "1.2.3" gives 1.2.
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
      value += (text[i] - '0') * scale;
  }
  return negative ? -value : value;
}

int16_t bld_round_16(double value) {
  // Only NaN differs from itself. It must go first, since it would pass both range tests below and
  // reach the cast.
  if (!(value == value)) return 0;
  if (value >= 32767) return 32767;
  if (value <= -32768) return -32768;
  double r = std::nearbyint(value);
  // nearbyint follows the rounding mode, which is to nearest, ties to even
  // unless someone changed it; the tie rule is checked here all the same.
  if (std::fabs(value - std::trunc(value)) == 0.5) {
    // The even one of the two neighbours wins: 2.5 has lo = 2 and gives 2, 3.5 has lo = 3 and
    // gives 4, and -2.5 has lo = -3 and gives -2.
    double lo = std::floor(value);
    r = std::fmod(lo, 2) == 0 ? lo : lo + 1;
  }
  return int16_t(r);
}

std::string bld_number_text(double value) {
  char buf[64];
  // Whole values from 1e15 up take the other branch and come out with an exponent, which also
  // keeps the text well within the buffer.
  if (value == std::trunc(value) && std::fabs(value) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", value);
  else
    std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string bld_signed_text(long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

bool bld_write_bytes(const std::string &path, std::string_view bytes, std::string &error) {
  HostFile f(host_fopen(path.c_str(), "wb"));
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  // Flushing here brings out errors that buffered output would otherwise hold back, such as a full
  // disk.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() ||
      std::fflush(f.get()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // The handle is released and closed by hand so that a failing close is reported too.
  if (std::fclose(f.release()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool bld_write_text(const std::string &path, const TextLines &lines, std::string &error) {
  return bld_write_bytes(path, bld_to_codepage(lines.text), error);
}

bool bld_read_lines(const std::string &path, std::vector<std::string> &lines) {
  // Cleared before the open, so a failed call leaves no lines of an earlier file.
  lines.clear();
  HostFile f(host_fopen(path.c_str(), "rb"));
  if (!f) return false;
  std::string line;
  while (host_read_line(f.get(), line)) lines.push_back(bld_from_codepage(line));
  return true;
}

std::string bld_join(std::string_view dir, std::string_view name) {
  std::string s(dir);
  s += '/';
  s += name;
  return s;
}

bool bld_write_generated(const std::string &path, const TextLines &lines, std::string &message) {
  return bld_write_generated_bytes(path, bld_to_codepage(lines.text), message);
}

bool bld_write_generated_bytes(const std::string &path, std::string_view bytes,
                               std::string &message) {
  std::string reason;
  // On success message keeps whatever it held before.
  if (bld_write_bytes(path, bytes, reason)) return true;
  message = std::string(kMsgCannotWrite) + path + " (" + reason + ").";
  return false;
}
