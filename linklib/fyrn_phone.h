// Telephone numbers of contacts: split off an extension, cleaned, laid out for
// the watch's field of 14 positions on two lines, and packed into nibbles.
#pragma once

#include <cstdint>
#include <string>

// Positions of the watch's telephone field (6 on the first line, 8 on the second).
constexpr int kPhoneFieldLength = 14;
constexpr int kPhonePackedBytes = 7;

// Cuts the number at the first extension marker; the text after the marker
// (trimmed) goes to remainder. Answers 1 when it split, else 0.
int SplitPhone(std::string &number, std::string &remainder);
// Rebuilds the number from digits, "+", separators and keypad letters, trimmed.
void NormalizePhone(std::string &number);
// Lays the number out for the two-line field; what does not fit is put in
// front of overflow. continued narrows the second line for a continued contact.
void FitPhone(std::string &number, std::string &overflow, int continued);
// Packs the first 14 characters of the number into 7 bytes of nibbles.
void PackPhone(const std::string &number, uint8_t packed[kPhonePackedBytes]);
// Trims white space at both ends of a string.
void TrimString(std::string &text);
