// Builder text services: the 8-bit code page of the builders' files, blank
// trimming, the leading-number reading and rounding of the settings and
// project scripts, and the writing of whole text and binary files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text without leading and trailing blanks (space and tab).
std::string bld_trim(std::string_view text);
// ASCII upper and lower case of a text (other bytes unchanged).
std::string bld_upper(std::string_view text);
std::string bld_lower(std::string_view text);
// The last three characters of a text, or the whole text when shorter.
std::string bld_last_three(std::string_view text);

// UTF-8 text as Windows-1252 bytes; characters outside the code page become '?'.
std::string bld_to_codepage(std::string_view utf8);
// Windows-1252 bytes as UTF-8 text.
std::string bld_from_codepage(std::string_view bytes);

// The number at the start of a text: blanks, an optional sign, digits and an
// optional fraction; 0 when the text does not begin with a number.
double bld_leading_number(std::string_view text);
// A number rounded to the nearest whole number, halves to the even neighbour,
// held to the signed 16-bit range.
int16_t bld_round_16(double value);
// A number as decimal text: whole numbers without a fraction or leading zeros.
std::string bld_number_text(double value);
// A number as the analysis shows it: one leading blank, which a minus sign fills.
std::string bld_signed_text(long value);

// Lines of a generated text file, kept as UTF-8 and ended by CR LF.
struct TextLines {
  std::string text;
  void line(std::string_view s = {}) {
    text += s;
    text += "\r\n";
  }
};

// Writes bytes to a file, created anew (a file of the same name is replaced).
// false with a reason in error when the file cannot be created or written.
bool bld_write_bytes(const std::string &path, std::string_view bytes, std::string &error);
// Writes lines in the code page (see bld_to_codepage) as bld_write_bytes does.
bool bld_write_text(const std::string &path, const TextLines &lines, std::string &error);
// Reads the lines of a text file (LF, CRLF or CR ends), turned from the code
// page into UTF-8; false when the file cannot be opened.
bool bld_read_lines(const std::string &path, std::vector<std::string> &lines);
// Joins a directory and a name with '/'.
std::string bld_join(std::string_view dir, std::string_view name);
// Writes a generated file; on failure message holds the critical message that
// names it ("Unable to write <path> (<reason>).").
bool bld_write_generated(const std::string &path, const TextLines &lines, std::string &message);
// The same for a binary image.
bool bld_write_generated_bytes(const std::string &path, std::string_view bytes,
                               std::string &message);
