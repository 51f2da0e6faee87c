// Messages of the downloader stand-ins DovelDL and Horlo, one catalogue for
// both: every text they print, as a printf format with its arguments named.
#pragma once

#include <string>

// Usage, with the program's name.
constexpr const char *kMsgUsage = "usage: %s <application or task file>";
// A file that cannot be read: its path and the system's reason.
constexpr const char *kMsgCannotRead = "cannot read %s: %s";
// The application or task file does not open with its section: path, section.
constexpr const char *kMsgNoSection = "%s is no %s file: its first line is not %s";
// A line of the file that is no "key=value": path, line number.
constexpr const char *kMsgBadLine = "%s, line %d: not a \"key=value\" line";
// The file names no image of a kind it needs: path, key.
constexpr const char *kMsgNoImage = "%s names no image in its %s= line";
// An image named with a directory: path, key, the name.
constexpr const char *kMsgNotBeside =
    "%s: the %s image \"%s\" must be a file name beside the application or task file";
// An image larger than the link library can take: its path, its size.
constexpr const char *kMsgTooLarge = "%s holds %zu bytes, more than 65535";
// A parameter image of the wrong size: path, size.
constexpr const char *kMsgParameterSize = "%s holds %zu bytes, a parameter image 28";
// A code image shorter than its header: path, size.
constexpr const char *kMsgCodeShort = "%s holds %zu bytes, less than a code image's 7-byte header";
// A code image of another kind: path, its kind, the kind expected.
constexpr const char *kMsgCodeKind = "%s is a code image of kind %d, not of kind %d";
// A code image whose length differs from its allocation size: path, length, allocation.
constexpr const char *kMsgCodeLength = "%s holds %zu bytes, but its allocation size is %u";
// A code image whose contents pass its allocation: path, total length, allocation.
constexpr const char *kMsgCodeTotal = "%s: its total length %u passes its allocation size %u";
// The parameter image's code size differs from the code image: par path, its value, code
// allocation.
constexpr const char *kMsgCodeMismatch =
    "%s gives the code's allocation size as %u, but the code image's is %u";

// What was sent, printed on standard output.
constexpr const char *kMsgApplication = "Application: %s";
constexpr const char *kMsgTask = "Periodic task: %s";
constexpr const char *kMsgParameterImage = "Parameter image: %s, %zu bytes";
constexpr const char *kMsgCodeImage = "Code image: %s, %zu bytes, section count %u";
constexpr const char *kMsgDatabaseImage = "Database image: %s, %zu bytes";
constexpr const char *kMsgNoDatabase = "Database image: none";
// A library call and its answer: the call's text, the answer.
constexpr const char *kMsgAnswer = "%s = %d";
// A message box or dialog of the library answered without a screen: kind, title, text.
constexpr const char *kMsgDialog = "%s [%s] %s";

// printf-style formatting into a string.
std::string dl_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
