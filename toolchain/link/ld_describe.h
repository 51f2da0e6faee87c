// The description check: the target description is read once before the
// passes, only to relax the check of addressing modes; the model is released
// again as soon as the link table of addressing modes is built.
#pragma once

// The description step: reads the -d description (or the processor's own),
// reports how that went and installs the link table. Runs before pass 1.
void ld_check_description();
// Reads a description (null: the lower-case processor name) through the
// engine; 1 when it read without complaint, else 0 (after W120 when the engine
// failed).
int ld_read_description(const char *name);
// The engine's message receiver: W119 for the first message of each kind.
int ld_description_message(unsigned kind, const char *file, const char *text);
// Forgets the run's state (part of ld_reset).
void ld_describe_reset();
