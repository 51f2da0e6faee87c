// The builders' texts: status texts, message boxes, titles and captions, in
// one catalogue beside their names.
#pragma once

#include <string>

#include "bld_tree.h"

// Status texts of the first panel.
inline constexpr char kStatusReady[] = "Ready";
inline constexpr char kStatusNoApplication[] = "Application not specified";
inline constexpr char kStatusScriptsGenerated[] = "Build scripts generated";
inline constexpr char kStatusExecuting[] = "Executing the build scripts";
inline constexpr char kStatusDovelUnable[] = "Unable to create Dovel code";
inline constexpr char kStatusDovelGenerated[] = "Dovel code generated";
inline constexpr char kStatusPeriodicUnable[] = "Unable to generate periodic task code";
inline constexpr char kStatusPeriodicGenerated[] = "Periodic task code generated";

// Message boxes.
inline constexpr char kMsgNeedParameter[] = "There must be at least one parameter file.";
inline constexpr char kMsgNeedHeader[] = "There must be at least one header file.";
inline constexpr char kMsgNeedBackground[] = "There must be a background handler file.";
inline constexpr char kMsgNeedState[] = "There must be a state handler code.";
inline constexpr char kMsgDovelScriptsDone[] = "Successful Generation of Dovel Build Scripts";
inline constexpr char kMsgPeriodicScriptsDone[] =
    "Successful Generation of Periodic Task Build Scripts";
inline constexpr char kMsgNoBuildScripts[] = "Build scripts not available.  Create Build Scripts.";
inline constexpr char kMsgAssembling[] =
    "Assembling the application.  Wait until the build window closes before selecting OK.";
// Begins with a blank because it is the tail of a sentence: a name has to be put in front of it.
// The other texts that start with a blank work the same way, so keep that blank when rewording
// them.
inline constexpr char kMsgNotFoundRunAgain[] =
    " not found. Correct errors and Run Build Scripts again.";
inline constexpr char kMsgNotFound[] = " not found.";
inline constexpr char kMsgDovelFilesDone[] = "Successful Generation of Dovel Files";
inline constexpr char kMsgPeriodicFilesDone[] = "Successful Generation of Periodic Task Files";
inline constexpr char kMsgRootDrop[] = "Adding files not allowed in root.";
inline constexpr char kMsgNoSysInfo[] = "System Information Is Unavailable At This Time";
// Messages of cases the builder decides itself.
inline constexpr char kMsgStateGap[] =
    " holds no file, but a later state group does. Add files to it or remove the later states' "
    "files, "
    "then Create Build Scripts again.";
inline constexpr char kMsgNoBuildDirectory[] = "Build Directory not specified.";
// Ends with a blank so that a path can follow directly. The script writer adds the path, the
// reason in brackets and the final full stop, so none of these belong in the text.
inline constexpr char kMsgCannotWrite[] = "Unable to write ";
inline constexpr char kMsgCannotStart[] = "Unable to start ";
// Restoring a script appends the file name and then a bracketed reason: the system error, an early
// end of the file, or too many groups.
inline constexpr char kMsgCannotReadScript[] = "Unable to read the project script ";
// The limit is typed into the text and does not follow kPackingBufferSize in bld_image.h (32769,
// positions 0 to 32768); a change to the buffer has to be repeated here by hand.
inline constexpr char kMsgCodeTooLarge[] =
    "The code image would be larger than 32768 bytes; no image was written.";
// The 98 matches kMostPackedStates in bld_image.h: 100 checked paths less one common part and one
// parameter part. Change both together.
inline constexpr char kMsgTooManyStates[] =
    "At most 98 states can be packed; no image was written.";
// The 31 matches kParameterBufferSize, the buffer's size, and not the 28 bytes of the finished
// parameter image.
inline constexpr char kMsgParameterTooLarge[] =
    " holds more than 31 data bytes; no parameter image was written.";
inline constexpr char kMsgBadCodeImage[] = " is not a code image the analysis can read.";
inline constexpr char kMsgSettingsUnwritable[] = "Unable to write the builder settings ";

// Program title (message boxes, About box, window position) and window caption.
const char *bld_program_title(BuilderKind kind);
// Both functions return string literals, so the caller may keep the pointer and must not free it.
const char *bld_window_caption(BuilderKind kind);
