// The locator's object reader: the linker's tokenizer and grammar over the
// linked object's bytes, in their linked-module variant. Records are handed,
// with their values, to the record actions; values an action does not take
// are released by the reader. Pass 1 stops before the debug blocks
// (after the type block BB2), pass 2 reads to the end of the input, the data
// part once for each process of the module's load module.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ld_parse.h"

// The action routine: called for every record in reading order.
using LocRecordAction = void (*)(ObjectRecord &record);

// Starts reading from the stream's current position: the module's number of
// processes and the routine that resets the sections' location variables
// before the data part is read again for the next process.
void loc_reader_begin(FILE *file, uint32_t processes, void (*next_process)());
// Parses one module, running the action for every record; 0 on success (at a
// stop point of the pass, or at the end of the input after a complete module).
// Errors end the run (F402, F404, F406, F413, F417).
int loc_parse_object(LocRecordAction action);
// F413 for a count or index that a file cannot hold (does not return).
[[noreturn]] void loc_illegal_object();
// The read position: the offset after the last byte read.
long loc_read_position();
// Where the module's data part begins (taken at its mark), and the processes
// of the module read so far.
long loc_data_position();
uint32_t loc_process_count();
// Forgets the run's state (part of loc_reset).
void loc_reader_reset();
