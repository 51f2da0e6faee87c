// The pages' texts: captions, message boxes and fixed texts, in one catalogue.
#pragma once

// Keeps the wording of the pages apart from their code as plain character arrays, which the pages
// turn into QString where Qt needs one. Being inline, the constants can be included in several
// source files and still have one definition.
inline constexpr const char kProgramTitle[] = "Dovel Wizard";
inline constexpr const char kStep1Caption[] = "Dovel Wizard - Step 1 of 3";
inline constexpr const char kStep2Caption[] = "Dovel Wizard - Step 2 of 3";
inline constexpr const char kStep3Caption[] = "Dovel Wizard - Step 3 of 3";
inline constexpr const char kGeneratingCaption[] = "Generating Files...";
inline constexpr const char kDoneCaption[] = "Successfully Done!";
inline constexpr const char kAboutCaption[] = "About Dovel Wizard";
// The ampersand marks the next letter as the menu entry's keyboard mnemonic and is not displayed.
inline constexpr const char kAboutEntry[] = "&About Dovel Wizard...";
inline constexpr const char kAboutVersion[] = "Dovel Wizard Version 1.1.2";
inline constexpr const char kAboutProduct[] = "K470 USB Skyloom Dovel";

// Message boxes: text and title.
inline constexpr const char kBrowseRefused[] =
    "At this time builder is fixed to the default location!";
inline constexpr const char kBrowseRefusedTitle[] = "Offline!";
// Shown by the abbreviation filter after it has taken a refused character out.
inline constexpr const char kNotAlpha[] = "Not Alpha is not allowed!";
inline constexpr const char kNotAlphaTitle[] = "Invalid!";
inline constexpr const char kDirectoryUsed[] = "Directory name already used! Please change.";
inline constexpr const char kDirectoryUsedTitle[] = "Invalid input!";
// Shown on Next when the location, the name or the abbreviation is empty.
inline constexpr const char kIncomplete[] = "Please complete all requirements first!";
inline constexpr const char kIncompleteTitle[] = "Incomplete";
inline constexpr const char kForYourInfoTitle[] = "For your info.";
inline constexpr const char kPasswordBringsPopup[] =
    "Popup state automatically included when you handle the password.";
inline constexpr const char kPasswordBringsBoth[] =
    "Set and Popup states are automatically included when you handle the password.\n"
    "You may go back to set the set banner.";
inline constexpr const char kPopupBringsSet[] =
    "Set state automatically included when you include the popup state.\n"
    "You may go back to set the banner.";

// The class library's validation messages (%1 and %2 are the limits).
inline constexpr const char kEnterIntegerBetween[] = "Please enter an integer between %1 and %2.";
// Carries fixed limits because the byte check comes before the page's own range check.
inline constexpr const char kEnterByte[] = "Please enter an integer between 0 and 255.";
// QString::arg() fills the placeholder, so it must survive any rewording; with a limit of 3 the
// text ends in "no more than 3 characters."
inline constexpr const char kEnterNoMoreThan[] = "Please enter no more than %1 characters.";
