// The parser of the description language (an LALR(1) grammar with yacc-style
// error recovery, generated from eel_grammar.y).
#pragma once

// Parses the input up to its end: 0 when it was accepted (errors reported by
// the recovery rules aside), non-zero when the parse gave up.
int eel_parse();
// True when the last parse reported that it could not synchronize.
bool eel_parse_gave_up_with_message();
