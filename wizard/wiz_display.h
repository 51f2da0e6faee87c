// The display-character table, the encoding of banner lines into tables of
// display-character macros, and the display routines, set banner and banner
// state sources.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "wiz_frame.h"
#include "wiz_records.h"

// Display-character macro names by character code (0 to 149); empty entries
// stand for characters the display has no macro for.
struct DisplayCharTable {
  std::array<std::string_view, 150> names;
};

// The program's one table: empty until InitDisplayCharTable fills it.
DisplayCharTable &display_char_table();
// Fills the table (digits, capital letters and the marks that have a macro);
// filling it again gives the same table.
void InitDisplayCharTable();

// One banner line as its array entry: CR LF, two TABs and "db        LCDBANNER_COL<column>, "
// followed by the text's macro names, upper-cased, separated by ", ". The text is
// taken in the ANSI code page; a character without a macro (any code from 150 up
// too) contributes its separator only; an empty text stands for one blank.
std::string EncodeBannerLine(std::string_view text, unsigned column);

// a + "Disp.asm": the default displays and the mode banner. 70 lines, 71 with
// the banner's second line.
int BuildDispAsm(WizardLines &lines, ProjectRecord &record, BannerAnswers mode_banner);
// a + "setbn.asm": the set banner state manager and its banner. 36 or 37 lines.
int BuildSetBannerAsm(WizardLines &lines, ProjectRecord &record, BannerAnswers set_banner);
// a + "ban.asm": the banner state manager (state 0). 18 lines.
int BuildBanAsm(WizardLines &lines, ProjectRecord &record);
