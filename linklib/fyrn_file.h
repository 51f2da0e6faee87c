// Whole-file and packet-log services of the link library. Every function
// reports by its answer only.
#pragma once

#include <cstddef>
#include <cstdint>

// Appends text unchanged to the file (created with mode 0600 when missing):
// 1, -1 when it cannot be opened, -2 when closing it fails.
int AppendLogText(const char *path, const char *text);
// Appends each byte as "%02X " and then a line end; answers as AppendLogText.
int AppendHexLine(const char *path, const uint8_t *bytes, size_t count);
// Creates or replaces the file with count bytes: 1, -1 when it cannot be
// created, 7 when the write fails.
int WriteWholeFile(const char *path, const uint8_t *buffer, size_t count);
// Reads at most *count bytes of an existing file and sets *count to the number
// read: 1, -1 when it cannot be opened, 7 when the read fails.
int ReadWholeFile(const char *path, uint8_t *buffer, size_t *count);
