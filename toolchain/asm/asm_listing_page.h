// Listing page formatter: reads the line records back during emission, adds
// the addresses, code bytes and cycle counts that emission hands over, and
// writes the list file page by page (headers, titles, address, code, cycles,
// line and source columns, continuation rows, inserted lines, messages below
// their lines) and, at close, the remaining lines, messages and the summary.
//
// Layout choice: the rows put the source text right after the line-number
// column (address 7 + code 9 + line 5 columns on the E0R88); the column
// header leaves out the blank after the code title so that SOURCELINE
// stands over the source text.
// Page length counts every physical line of a page, the header rows too.
#pragma once

#include "asm_listing.h"

// Writes the list file and deactivates the writer.
void listing_close(ListingWriter *lw);

// Start of emission: reopens the record file, opens the list file, prints the command-line
// messages.
void listing_begin_output(ListingWriter *lw);
// Moves the listing to an item's line (running line, show-address flag, group line, sub-line,
// section).
void listing_item_line(ListingWriter *lw, int32_t running, int show_address, int32_t group_line,
                       int32_t sub_line, int section);
// Whether code columns are being formatted now (else the listing_code_* calls drop their text).
bool listing_formats_code(const ListingWriter *lw);
// An instruction's code: unit count, unit width in bits, hex text, item and running cycles.
void listing_code_text(ListingWriter *lw, int units, int unit_bits, const char *hex,
                       int32_t item_cycles, int32_t running_cycles);
// Plain data units (bytes most significant first; null: zeros), with item and running cycles.
void listing_code_bytes(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes,
                        int32_t item_cycles, int32_t running_cycles);
// Relocated data units, shown as 'r' digits.
void listing_code_reloc(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes,
                        int32_t item_cycles, int32_t running_cycles);
// Repeated units: fewer than 8 copies once per copy, else once and "REPEATS".
void listing_code_repeat(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes,
                         int32_t copies);
// Repeated relocated units.
void listing_code_repeat_reloc(ListingWriter *lw, int units, int unit_bits, const uint8_t *bytes,
                               int32_t copies);
// Reserved space of count units: above 1 a line end and "RESERVED".
void listing_code_reserved(ListingWriter *lw, int32_t count);
// An equate's value for the code column ("%08lX").
void listing_code_value(ListingWriter *lw, uint32_t value);
// Test seam: replaces the source of section addresses (null: size_section_address).
void listing_set_address_fn(int32_t (*fn)(int section));
// Writes the rows held for the list file (before it is closed).
void listing_write_rows(ListingWriter *lw);
// Forgets the run's state (part of asm_reset).
void asm_listing_page_reset();
