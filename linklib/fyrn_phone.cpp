// Telephone numbers: splitting, cleaning, layout and packing.
#include "fyrn_phone.h"

#include <cstring>

#include "fyrn_text.h"

namespace {

// Extension markers, looked for in this order anywhere in the number.
constexpr const char *kMarkers[] = {" PIN", "PIN",  "ext",   "ext.", "Ext",  "Ext.",
                                    "x",    "loc.", "local", "l.",   "Room", "room"};

// Keypad digit of each letter A to Z.
constexpr char kKeypad[] = "22233344455566677778889999";

constexpr int kWideLine = 42;    // second-line pixels of a plain contact
constexpr int kNarrowLine = 38;  // second-line pixels of a continued contact
// Characters 0 to 5 stand on the first line, so index 6 starts the second.
constexpr size_t kFirstLine = 6;

bool is_separator(char c) { return c == ' ' || c == '-' || c == '.'; }

// A start past the end measures 0, so a number without a second line passes the width tests.
int width_of(const std::string &text, size_t from = 0) {
  return from >= text.size() ? 0 : TextWidth(text.c_str() + from);
}

// Removes a separator at position 6 and one at position 5 (the first line
// then moves right by one with a blank in front).
void close_line_break(std::string &b) {
  // Position 6 goes first, while the indexes still hold. In "12345-6789" the dash at 5 is dropped
  // and a blank put in front, giving " 12345" and "6789": the second line does not move.
  if (b.size() > kFirstLine && is_separator(b[kFirstLine])) b.erase(kFirstLine, 1);
  if (b.size() > 5 && is_separator(b[5])) b = " " + b.substr(0, 5) + b.substr(6);
}

bool fits(const std::string &b, int width) {
  return b.size() < kPhoneFieldLength + 1 && width_of(b, kFirstLine) <= width;
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
    case '-':
      return 11;
    case '.':
      return 12;
    case '+':
      return 13;
    case '*':
      return 14;
    case '#':
      return 15;
    default:
      // Blanks and unknown characters share 10, the value PackPhone also uses for missing
      // positions.
      return 10;
  }
}

}  // namespace

void TrimString(std::string &text) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t end = text.size();
  while (end > 0 && space(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && space(text[start])) ++start;
  text = text.substr(start, end - start);
}

int SplitPhone(std::string &number, std::string &remainder) {
  // The order of the table decides, not the place in the number. "5551234 x 12" leaves "5551234"
  // and the remainder "12"; without a marker both strings stay untouched.
  for (const char *marker : kMarkers) {
    size_t at = number.find(marker);
    if (at == std::string::npos) continue;
    remainder = number.substr(at + std::strlen(marker));
    TrimString(remainder);
    number.resize(at);
    TrimString(number);
    return 1;
  }
  return 0;
}

void NormalizePhone(std::string &number) {
  std::string out;
  for (char c : number) {
    char last = out.empty() ? 0 : out.back();
    if ((c >= '0' && c <= '9') || c == '+') {
      out += c;
    } else if (is_separator(c)) {
      // A separator right after a blank is dropped: "555 -1234" becomes "555 1234".
      if (last != ' ') out += c;
    } else if (c == '(' || c == ')') {
      // Brackets turn into blanks, so "(212)555" ends as "212 555" after trimming.
      if (!is_separator(last) || out.empty()) out += ' ';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      // Setting bit 0x20 makes the letter lower case, so one table serves both: "F" and "f" give
      // index 5, the digit 3.
      out += kKeypad[(c | 0x20) - 'a'];
    }
  }
  TrimString(out);
  number = out;
}

// Tries the gentlest layout first: the second line alone, then both lines, then with separators
// removed, and at last a cut with the rest in overflow.
void FitPhone(std::string &number, std::string &overflow, int continued) {
  int width = continued ? kNarrowLine : kWideLine;
  std::string &p = number;
  // Text already in overflow means the contact is continued, so the narrow width applies. The
  // inner call starts with an empty string and so does not recurse again.
  if (!overflow.empty()) {
    std::string collected;
    FitPhone(p, collected, 1);
    overflow = collected + overflow;
    return;
  }
  if (p.size() < 9 && width_of(p) <= width) {
    p = "      " + p;
    return;
  }
  if (p.size() < kPhoneFieldLength + 1 && width_of(p, kFirstLine) <= width) {
    std::string b = "      " + p;
    int k = int(p.size());
    // Moves k left while the tail from there has at most 8 characters and fits the width. For
    // "212-555-1234" with a fitting tail, k stops at 10; the cut leaves "  212-555-1234", and
    // close_line_break turns it into "   212" and "555-1234".
    while (k >= 1) {
      size_t from = size_t(k - 1);
      if (b.size() - from > 8 || width_of(b, from) > width) break;
      --k;
    }
    b = b.substr(size_t(k >= 6 ? k - 6 : 0));
    close_line_break(b);
    p = b;
    return;
  }
  std::string b = p;
  close_line_break(b);
  p = b;
  // Removes separators from the right, one at a time, and stops as soon as the number fits, so the
  // leftmost ones last longest.
  for (size_t i = b.size(); i-- > 0;) {
    if (fits(b, width)) break;
    if (is_separator(b[i])) b.erase(i, 1);
  }
  if (fits(b, width)) {
    p = b;
    return;
  }
  // Starts again from p, which still has its separators. Since the contact will now be continued,
  // the narrow width applies whatever the caller asked for.
  b = p.substr(0, kPhoneFieldLength);
  b.resize(kPhoneFieldLength, ' ');
  size_t k = kPhoneFieldLength;
  while (width_of(b, kFirstLine) > kNarrowLine && k > kFirstLine) b[--k] = ' ';
  // k is the count of characters kept, so number and overflow together still hold all of p.
  overflow = k < p.size() ? p.substr(k) : std::string();
  if (k < p.size()) p.resize(k);
}

// The even position goes to the high nibble: "12" packs to 0x12, and an empty number to seven
// bytes of 0xAA.
void PackPhone(const std::string &number, uint8_t packed[kPhonePackedBytes]) {
  for (int i = 0; i < kPhonePackedBytes; ++i) {
    size_t hi = size_t(2 * i), lo = hi + 1;
    int h = hi < number.size() ? nibble(number[hi]) : 10;
    int l = lo < number.size() ? nibble(number[lo]) : 10;
    packed[i] = uint8_t(h << 4 | l);
  }
}
