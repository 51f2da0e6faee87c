// C++ name demangler: the decoded form of cfront-style mangled symbol names
// (with template extensions) that messages and the map show.
#pragma once

#include <cstddef>

struct StrBuf;

// Decodes a mangled name into a buffer of the given size. The error flag is
// set for malformed input; the overflow flag (and the error flag) for a short
// buffer, with the required size given. A name that is not mangled comes out
// unchanged.
void ld_demangle(const char *name, char *buffer, size_t size, bool *error, bool *overflow,
                 size_t *required);
// The displayed name of a symbol in a StrBuf (made when null): the decoded
// form, or the name as stored when it does not decode.
StrBuf *ld_display_name(StrBuf *buffer, const char *name);
// The displayed name as text valid until the next call (for messages).
const char *ld_display(const char *name);
