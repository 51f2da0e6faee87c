// Assembler controls: the '$' statements that set options of the run from
// inside the source (warnings, optimisation, object file, memory model, case,
// debug information, default label scope, listing, page layout, titles and
// printer control). A control whose option was given on the command line is
// ignored; controls that shape the whole output must come before the first
// section activation.
#pragma once

struct List;
struct StrBuf;

// $WARNING ON|OFF [numbers]; frees the list.
void ctl_warning(List *args);
// $OPTIMIZE [ON|OFF] ["letters"]; frees the list.
void ctl_optimize(List *args);
// $OBJECT "file", or OFF (null).
void ctl_object(StrBuf *file);
// $MODEL: the model word read from the rest of the line.
void ctl_model();
// $CASE ON|OFF.
void ctl_case(StrBuf *word);
// $DEBUG ON|OFF.
void ctl_debug(StrBuf *word);
// $DEBUG "letters".
void ctl_debug_flags(StrBuf *letters);
// $IDENT LOCAL|GLOBAL (the token code).
void ctl_ident(int token);
// $LIST ON|OFF.
void ctl_list(StrBuf *word);
// $LIST "letters".
void ctl_list_flags(StrBuf *letters);
// $PAGE [width] [, length] [, top] [, bottom] [, left]; frees the list.
void ctl_page(List *args);
// $PRCTL: printer-control text of the listing; frees the list.
void ctl_prctl(List *items);
// $TITLE "text".
void ctl_title(StrBuf *text);
// $STITLE "text".
void ctl_stitle(StrBuf *text);
// Forgets the first-$LIST flag (a new run).
void ctl_reset_state();

// 0 when text equals the upper-case keyword without regard to the text's case, else 1.
int kw_equal(const StrBuf *text, const char *keyword);
