// The generation run's messages: the texts a user sees, in one catalogue.
#pragma once

// A file of the run that cannot be created; %s is its full path.
inline constexpr const char kMessageCannotCreate[] = "Couldn't create the %s file!";
// builder.ini missing: the notice, with the defaults in place of %s (BIN, then ASSEMBLER).
inline constexpr const char kMessageSettingsMissing[] =
    "builder.ini not found! Using default\n"
    "Default are:\n"
    "\tBIN dir = %s\n"
    "\tAssembler = %s\n"
    "\tVersion = 470018\n"
    "\tNo. of States = 20";
// An abbreviation that would put a folder separator into every file name.
inline constexpr const char kMessageAbbreviationSeparator[] =
    "The abbreviation \"%s\" holds a folder separator ('\\' or '/'); no file was written.";

// The Generating page's first text and the prefix of each name it shows.
inline constexpr const char kGeneratingFirst[] = "Making files...\\";
inline constexpr const char kGeneratingPrefix[] = "Generating...\\";
// The Done page's fixed texts.
inline constexpr const char kDoneHeading[] = "The following files have been Created:";
inline constexpr const char kDoneClosing[] =
    "You now have a functional Dovel source code. Build and download it to the watch using  "
    "\"K470 Dovel Builder.exe\" .";
inline constexpr const char kDoneEditing[] =
    "Edit it using Inkmoor editior or any other plain text editor.";
