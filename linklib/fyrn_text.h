// The watch's own character set: conversion of host texts (ASCII and
// Latin-1) into watch characters and back, the pixel width of a text in the
// watch's proportional font, and trimming.
#pragma once

#include <cstddef>
#include <cstdint>

// Watch characters with a meaning of their own.
constexpr uint8_t kWatchBlank = 0x0A;
constexpr uint8_t kWatchEndOfText = 0x68;
constexpr uint8_t kWatchNameLine = 0x82;
constexpr uint8_t kWatchNoCharacter = 0xFF;

// How ToWatchText lays the converted text out.
enum WatchTextMode {
  kWatchTextEnded = 1,        // the characters, then the end marker
  kWatchTextPadded = 2,       // the characters, blanks up to the capacity
  kWatchTextPaddedEnded = 3,  // the characters, blanks up to 8, then the end marker
  kWatchTextAppName = 4,      // application name lines, 0xFF up to the capacity
};

// Converts at most capacity characters of text into dest in the given mode;
// *length (when given) receives the number of bytes written. Answers 0.
int ToWatchText(uint8_t *dest, const char *text, int capacity, int *length, int mode);
// Converts count watch characters into ASCII and appends a zero byte.
void FromWatchText(char *dest, const uint8_t *watch_text, size_t count);
// The watch character of one host byte.
uint8_t WatchCharacter(unsigned char c);
// Upper case of a host byte (ASCII and Latin-1 letters).
unsigned char UpperCase(unsigned char c);
// Pixel width of a text on the watch.
int TextWidth(const char *text);
// Removes white space at the end and then at the start, in place; answers
// the number of characters removed.
int TrimText(char *text);
