// The object tokenizer.
#include "ld_token.h"

#include <sys/stat.h>

#include <cstdlib>

#include "ld_msg.h"

namespace {

// The tokenizer works on one stream at a time through this shared state. g_position is counted by
// hand, so each read, push-back or seek must keep it in step with the stream.
FILE *g_file = nullptr;
uint64_t g_position = 0;     // offset of the next byte
uint64_t g_token_start = 0;  // offset of the first byte of the last token
uint64_t g_size = 0;
TokenizerVariant g_variant;
TokenNumber g_number{};
// Type bytes of a number still to be handed out by the raw type reader.
uint8_t g_type_pending[8];
int g_type_pending_count = 0, g_type_pending_next = 0;

int read_byte() {
  int c = std::getc(g_file);
  if (c != EOF) ++g_position;
  return c;
}

void unread_byte(int c) {
  std::ungetc(c, g_file);
  --g_position;
}

// A byte that must be there: the end of the input inside an item is F409.
int need_byte() {
  int c = read_byte();
  if (c == EOF) ld_illegal_object();
  return c;
}

// Values are stored high byte first: 0x01 0x2C gives 300. Eight bytes just fill the result.
uint64_t read_value(int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<uint64_t>(need_byte());
  return value;
}

long position() { return static_cast<long>(g_position); }

// The linker's message for each fault.
constexpr LinkMessage kFaultMessages[] = {LD_F402_CORRUPTED_NUMBER, LD_F404_UNKNOWN_VALUE,
                                          LD_F404_UNKNOWN_VALUE, LD_F401_UNKNOWN_COMMAND};

void fault(TokenFault fault) {
  if (g_variant.fault)
    g_variant.fault(fault, position());
  else
    ld_message(kFaultMessages[fault], position());
}

}  // namespace

void ld_token_begin(FILE *file, const TokenizerVariant *variant) {
  g_file = file;
  g_variant = variant ? *variant : TokenizerVariant{};
  long at = std::ftell(file);
  g_position = at < 0 ? 0 : static_cast<uint64_t>(at);
  g_token_start = g_position;
  struct stat st {};
  // Only a regular file has a size to check counts against; for other streams UINT64_MAX leaves
  // them unbounded.
  g_size = (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
               ? static_cast<uint64_t>(st.st_size)
               : UINT64_MAX;
  g_type_pending_count = g_type_pending_next = 0;
}

long ld_read_position() { return position(); }

long ld_token_start() { return static_cast<long>(g_token_start); }

void ld_token_seek(long offset) {
  if (std::fseek(g_file, offset, SEEK_SET) != 0) ld_illegal_object();
  g_position = static_cast<uint64_t>(offset);
}

// A seek can land past the end of the file, where the plain difference would wrap to a huge count.
uint64_t ld_bytes_left() { return g_size > g_position ? g_size - g_position : 0; }

void ld_illegal_object() {
  if (g_variant.illegal_object)
    g_variant.illegal_object();
  else
    ld_message(LD_F409_ILLEGAL_OBJECT_AT, position());
  std::abort();  // not reached: F messages end the run
}

TokenNumber ld_token_number() { return g_number; }

int ld_next_token() {
  for (;;) {
    // Set again on each round, so that after a module_end hook has moved the position the start
    // belongs to the token returned.
    g_token_start = g_position;
    int c = read_byte();
    if (c == EOF) return TOK_END;
    if (c < 0x80) {
      // Length 0 tells the literal byte 0x05 from 0x81 0x05, which has the same value with length
      // 1.
      g_number = {static_cast<uint64_t>(c), 0};
      return TOK_NUMBER;
    }
    if (c == 0x80) return TOK_EMPTY;
    if (c <= 0x88) {
      int count = c - 0x80;
      g_number = {read_value(count), count};
      return TOK_NUMBER;
    }
    // The fault calls must not return: the byte would fall through to the range test below and
    // come back as a token.
    if (c <= 0x8F) fault(TOKEN_CORRUPTED_NUMBER);
    if ((c >= 0x95 && c <= 0x99) || c == 0x9C || c == 0x9D ||
        (g_variant.strict_operators && (c == 0x9A || c == 0x9B)))
      fault(TOKEN_UNKNOWN_OPERATOR);
    if (c == 0xC0 || (c >= 0xDB && c <= 0xDD)) fault(TOKEN_UNKNOWN_LETTER);
    if (c <= 0xDA) return c;  // operators, brackets, variable letters
    if (c == 0xDE || c == 0xDF) {
      int count = c - 0xDD;
      g_number = {read_value(count), count};
      return TOK_NUMBER;
    }
    if (c == 0xF3 || c == 0xF5 || c == 0xFA || c >= 0xFC) fault(TOKEN_UNKNOWN_COMMAND);
    if (c == 0xF8) {
      int type = need_byte();
      // Block type 10 becomes 0x10A, which is TOK_BB10; a type outside these ranges is handed on
      // as TOK_BE.
      if ((type >= 0 && type <= 6) || type == 10 || type == 11) return TOK_BB0 + type;
      return TOK_BE;
    }
    if (c == TOK_ME && g_variant.module_end && g_variant.module_end()) continue;
    return c;
  }
}

void ld_read_raw(uint64_t count, std::string &out) {
  // Checked before the resize, so a corrupt count ends the run instead of asking for a huge
  // buffer.
  if (count > ld_bytes_left()) ld_illegal_object();
  out.resize(static_cast<size_t>(count));
  if (count && std::fread(out.data(), 1, out.size(), g_file) != out.size()) ld_illegal_object();
  // fread bypasses read_byte, so the position is moved here.
  g_position += count;
}

int ld_read_type_byte() {
  // Value bytes of a number already begun go out first and are not interpreted: here 0xCE is data,
  // not a name letter.
  if (g_type_pending_next < g_type_pending_count) return g_type_pending[g_type_pending_next++];
  int c = read_byte();
  if (c == EOF) return -1;
  if (c < 0x80 || (c >= 0x90 && c <= 0xBF) || c == 0xCE || c == 0xD4) return c;
  if (c == 0x80) return c;
  if (c >= 0x81 && c <= 0x88) {
    int count = c - 0x80;
    uint8_t bytes[8];
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(need_byte());
    // Leading zeros are dropped to reach the shortest form: 0x82 0x00 0x05 gives the single byte
    // 0x05, while 0x82 0x00 0x90 gives 0x81 now and 0x90 on the next call.
    int first = 0;
    while (first < count && bytes[first] == 0) ++first;
    int left = count - first;
    if (left == 0) return 0x80;
    if (left == 1 && bytes[first] < 0x80) return bytes[first];
    g_type_pending_count = left;
    g_type_pending_next = 0;
    for (int i = 0; i < left; ++i) g_type_pending[i] = bytes[first + i];
    return 0x80 + left;
  }
  if (c >= 0x89 && c <= 0x8F) fault(TOKEN_CORRUPTED_NUMBER);
  // The byte belongs to the next record, so it goes back for ld_next_token to read.
  unread_byte(c);
  return -1;
}

void ld_token_reset() {
  g_file = nullptr;
  g_position = g_size = 0;
  g_number = TokenNumber{};
  g_type_pending_count = g_type_pending_next = 0;
}
