// The locator's object reader: the linker's tokenizer and grammar, in their
// linked-module variant, with the locator's messages, the stop of pass 1 before
// the debug blocks and the data part read again for every process.
#include "loc_reader.h"

#include <cstdlib>

#include "ld_token.h"
#include "loc_msg.h"
#include "loc_state.h"

namespace {

uint32_t g_processes = 1;
uint32_t g_process_count = 0;
long g_data_position = -1;
void (*g_next_process)() = nullptr;

// The locator's message for each tokenizer fault.
constexpr LocMessage kFaultMessages[] = {
    LOC_F404_ILLEGAL_OBJECT_CORRUPTED, LOC_F402_ILLEGAL_OBJECT_UNKNOWN,
    LOC_F406_ILLEGAL_OBJECT_UNKNOWN, LOC_F402_ILLEGAL_OBJECT_UNKNOWN};

void fault(TokenFault fault, long position) { loc_message(kFaultMessages[fault], position); }

// In pass 2 the data part is read once for each process of the module.
bool module_end() {
  ++g_process_count;
  if (loc_settings().pass != 2 || g_process_count >= g_processes || g_data_position < 0)
    return false;
  ld_token_seek(g_data_position);
  if (g_next_process) g_next_process();
  return true;
}

bool read_debug() { return loc_settings().pass == 2; }

void data_begins(long offset) { g_data_position = offset; }

void overlay() { loc_message(LOC_F417_OVERLAYING_NOT_YET); }

}  // namespace

void loc_reader_begin(FILE *file, uint32_t processes, void (*next_process)()) {
  TokenizerVariant variant;
  variant.illegal_object = loc_illegal_object;
  variant.fault = fault;
  variant.module_end = module_end;
  variant.strict_operators = true;
  ld_token_begin(file, &variant);
  g_processes = processes ? processes : 1;
  g_process_count = 0;
  g_data_position = -1;
  g_next_process = next_process;
}

long loc_read_position() { return ld_read_position(); }
long loc_data_position() { return g_data_position; }
uint32_t loc_process_count() { return g_process_count; }

void loc_illegal_object() {
  loc_message(LOC_F413_ILLEGAL_OBJECT);
  std::abort();  // not reached: F messages end the run
}

int loc_parse_object(LocRecordAction action) {
  ReaderVariant variant;
  variant.linked = true;
  variant.overlay = overlay;
  variant.read_debug = read_debug;
  variant.data_begins = data_begins;
  return ld_parse_object(action, &variant);
}

void loc_reader_reset() {
  g_file = nullptr;
  g_position = g_token_start = g_size = 0;
  g_number = TokenNumber{};
  g_type_pending_count = g_type_pending_next = 0;
  g_processes = 1;
  g_process_count = 0;
  g_data_position = -1;
  g_action = nullptr;
  g_lookahead = -1;
  g_nesting = 0;
  g_part = 0;
}
