// The data part in pass 2: selecting and positioning each section for the
// process being read, handing load and relocation data to the output image,
// and keeping the module's and the output's location counters in step.
#pragma once

struct ObjectRecord;

// SB: the current section, whether its data goes to the output, and the
// output's load address of the section.
void loc_data_section_begin(ObjectRecord &record);
// LD: loaded bytes to the output image; the location advances.
void loc_data_load(ObjectRecord &record);
// LR: raw items as LD, expression items as relocated values.
void loc_data_load_relocated(ObjectRecord &record);
// AS of L, P, R or S in the data part.
void loc_data_assignment(ObjectRecord &record);
// End of the debug part in pass 2: the output format's module end for the
// input whose debug information goes to the output.
void loc_data_debug_part_ends();
