// fyrnutil COMMAND ARGS...: runs one leaf service of the link library and
// prints its answer, so tool tests can check files, modes and texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fyrn_date.h"
#include "fyrn_file.h"
#include "fyrn_folder.h"
#include "fyrn_ini.h"
#include "fyrn_phone.h"
#include "fyrn_text.h"

namespace {

using Args = char **;

// Only the low eight bits of each base 16 value are kept, so "1FF" becomes FF, and an argument
// with no hex digit at its start becomes 00.
std::vector<uint8_t> parse_hex(int count, Args args) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(uint8_t(std::strtoul(args[i], nullptr, 16)));
  return bytes;
}

void print_hex(const uint8_t *b, size_t n) {
  // The space goes before each byte except the first, so an empty range prints just the line end.
  for (size_t i = 0; i < n; ++i) std::printf("%s%02X", i ? " " : "", b[i]);
  std::printf("\n");
}

int date_from(int, Args a) {
  double date = 0;
  int answer =
      DateFromFields(atoi(a[0]), atoi(a[1]), atoi(a[2]), atoi(a[3]), atoi(a[4]), atoi(a[5]), &date);
  // Ten significant digits are printed: a value with five digits before the point shows at most
  // five after it.
  std::printf("%d %.10g\n", answer, date);
  return 0;
}

int fields(int, Args a) {
  // The fields start at zero, so the line below has defined values to print even for fields the
  // call leaves alone.
  CalendarFields f{};
  int answer = FieldsFromDate(std::strtod(a[0], nullptr), &f);
  std::printf("%d %04d-%02d-%02d %02d:%02d:%02d weekday %d yearday %d\n", answer, f.year, f.month,
              f.day, f.hour, f.minute, f.second, f.day_of_week, f.day_of_year);
  return 0;
}

int to_watch(int, Args a) {
  int capacity = atoi(a[1]);
  // The buffer has 16 bytes beyond the capacity given to the call, while the printed part is set
  // by the length that comes back.
  std::vector<uint8_t> out(size_t(capacity) + 16);
  int length = 0;
  ToWatchText(out.data(), a[0], capacity, &length, atoi(a[2]));
  print_hex(out.data(), size_t(length));
  return 0;
}

int from_watch(int n, Args a) {
  std::vector<uint8_t> in = parse_hex(n, a);
  // One byte more than the input leaves room for an end mark, and keeps the buffer non-empty when
  // the command is given no bytes at all.
  std::vector<char> out(in.size() + 1);
  FromWatchText(out.data(), in.data(), in.size());
  std::string text(out.data());
  std::printf("[%s]\n", text.c_str());
  return 0;
}

int width(int, Args a) {
  std::printf("%d\n", TextWidth(a[0]));
  return 0;
}

// The steps build on each other: each later call works on the number as the earlier ones left it,
// and the packed bytes are those of the fitted number. Their order therefore decides the printed
// answers.
int phone(int, Args a) {
  std::string number = a[0], rest;
  TrimString(number);
  int split = SplitPhone(number, rest);
  std::printf("split %d [%s] [%s]\n", split, number.c_str(), rest.c_str());
  NormalizePhone(number);
  std::printf("normal [%s]\n", number.c_str());
  FitPhone(number, rest, 0);
  std::printf("fit [%s] [%s]\n", number.c_str(), rest.c_str());
  uint8_t packed[kPhonePackedBytes];
  PackPhone(number, packed);
  print_hex(packed, sizeof packed);
  return 0;
}

int exists(int, Args a) {
  std::printf("file %d directory %d\n", FileExists(a[0]), IsDirectory(a[0]));
  return 0;
}

int delete_all(int, Args a) {
  DeleteAllImages(a[0]);
  return 0;
}

int delete_upload(int, Args a) {
  DeleteUploadImages(a[0]);
  return 0;
}

int append_text(int, Args a) {
  std::printf("%d\n", AppendLogText(a[0], a[1]));
  return 0;
}

int append_hex(int n, Args a) {
  // The first argument is the path, so the bytes start one further on; with a path alone the list
  // is empty.
  std::vector<uint8_t> bytes = parse_hex(n - 1, a + 1);
  std::printf("%d\n", AppendHexLine(a[0], bytes.data(), bytes.size()));
  return 0;
}

int write_file(int n, Args a) {
  std::vector<uint8_t> bytes = parse_hex(n - 1, a + 1);
  std::printf("%d\n", WriteWholeFile(a[0], bytes.data(), bytes.size()));
  return 0;
}

int read_file(int, Args a) {
  // The count goes in as the size asked for and is printed as the call leaves it. The contents are
  // printed only for answer 1; any other answer gives an empty hex line.
  size_t count = size_t(atoi(a[1]));
  std::vector<uint8_t> buffer(count + 1);
  int answer = ReadWholeFile(a[0], buffer.data(), &count);
  std::printf("%d %zu: ", answer, count);
  print_hex(buffer.data(), answer == 1 ? count : 0);
  return 0;
}

int ini_get(int, Args a) {
  std::printf("[%s]\n", IniGetString(a[0], a[1], a[2], a[3], size_t(atoi(a[4]))).c_str());
  return 0;
}

int ini_int(int, Args a) {
  std::printf("%d\n", IniGetInt(a[0], a[1], a[2], atoi(a[3])));
  return 0;
}

int ini_write(int, Args a) {
  std::printf("%d\n", IniWriteString(a[0], a[1], a[2], a[3]) ? 1 : 0);
  return 0;
}

// The handlers index their arguments without checking the count, so min_args must cover the
// highest index used: ini_get reads a[4] and needs 5. Surplus arguments are passed on, but only
// the hex commands look at their number.
struct Command {
  const char *name;
  int min_args;
  int (*run)(int, Args);
  const char *usage;
};

constexpr Command kCommands[] = {
    {"date", 6, date_from, "YEAR MONTH DAY HOUR MINUTE SECOND"},
    {"fields", 1, fields, "DATE"},
    {"to-watch", 3, to_watch, "TEXT CAPACITY MODE"},
    {"from-watch", 0, from_watch, "HEX..."},
    {"width", 1, width, "TEXT"},
    {"phone", 1, phone, "NUMBER"},
    {"exists", 1, exists, "PATH"},
    {"delete-all", 1, delete_all, "FOLDER"},
    {"delete-upload", 1, delete_upload, "FOLDER"},
    {"append-text", 2, append_text, "PATH TEXT"},
    {"append-hex", 1, append_hex, "PATH HEX..."},
    {"write", 1, write_file, "PATH HEX..."},
    {"read", 2, read_file, "PATH COUNT"},
    {"ini-get", 5, ini_get, "PATH SECTION KEY DEFAULT MAX"},
    {"ini-int", 4, ini_int, "PATH SECTION KEY DEFAULT"},
    {"ini-write", 4, ini_write, "PATH SECTION KEY VALUE"},
};

}  // namespace

// The command's own arguments start at argv[2]. For "read PATH" argc is 3, so one argument is left
// where two are needed, and the usage text with status 2 follows. A command that runs ends with
// status 0 even if its printed answer tells of a failure.
int main(int argc, char **argv) {
  if (argc >= 2)
    for (const Command &c : kCommands)
      if (std::strcmp(argv[1], c.name) == 0 && argc - 2 >= c.min_args)
        return c.run(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: fyrnutil COMMAND ARGS...\n");
  for (const Command &c : kCommands) std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
  return 2;
}
