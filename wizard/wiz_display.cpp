// Display-character table, banner encoding and the display and banner sources.
#include "wiz_display.h"

#include "wiz_codepage.h"

namespace {

// The marks that have a macro of their own; digits and capitals follow a pattern.
struct MarkName {
  // Used directly as an index into the name table, and unsigned so that it can't go negative. The
  // highest code listed below is '~' (126), inside the table's 150 entries.
  unsigned char code;
  std::string_view name;
};

// Together with the digits and capitals these 33 marks cover the printable ASCII codes 32 to 126
// except the lower-case letters. That gap is why EncodeBannerLine upper-cases its text before it
// looks names up.
constexpr MarkName kMarkNames[] = {
    {' ', "DM5_BLANK"},      {'!', "DM5_EXCLAMATION"},    {'"', "DM5_DBLQUOTE"},
    {'#', "DM5_NUMBER"},     {'$', "DM5_DOLLAR"},         {'%', "DM5_PERCENT"},
    {'&', "DM5_AMPERSAND"},  {'\'', "DM5_SGLQUOTE"},      {'(', "DM5_OPENPAR"},
    {')', "DM5_CLOSEPAR"},   {'*', "DM5_ASTERISK"},       {'+', "DM5_PLUS"},
    {',', "DM5_COMMA"},      {'-', "DM5_DASH"},           {'.', "DM5_PERIOD"},
    {'/', "DM5_SLASH"},      {':', "DM5_COLON"},          {';', "DM5_SEMICOLON"},
    {'<', "DM5_LESSTHAN"},   {'=', "DM5_EQUAL"},          {'>', "DM5_GREATERTHAN"},
    {'?', "DM5_QUESTION"},   {'@', "DM5_ATREVERSED"},     {'[', "DM5_OPENSQBRACKET"},
    {'\\', "DM5_BACKSLASH"}, {']', "DM5_CLOSESQBRACKET"}, {'^', "DM5_CIRCUMFLEX"},
    {'_', "DM5_UNDERSCORE"}, {'`', "DM5_BACKAPOSTROPHE"}, {'{', "DM5_OPENBRACE"},
    {'|', "DM5_VERTBAR"},    {'}', "DM5_CLOSEBRACE"},     {'~', "DM5_TILDE"},
};

// The position is the digit's value, so the order matters: InitDisplayCharTable stores entry i
// under the code '0' + i.
constexpr std::string_view kDigitNames[10] = {"DM5_0", "DM5_1", "DM5_2", "DM5_3", "DM5_4",
                                              "DM5_5", "DM5_6", "DM5_7", "DM5_8", "DM5_9"};
// The position is the distance from 'A': entry 2 is stored under code 67, 'C'.
constexpr std::string_view kLetterNames[26] = {
    "DM5_A", "DM5_B", "DM5_C", "DM5_D", "DM5_E", "DM5_F", "DM5_G", "DM5_H", "DM5_I",
    "DM5_J", "DM5_K", "DM5_L", "DM5_M", "DM5_N", "DM5_O", "DM5_P", "DM5_Q", "DM5_R",
    "DM5_S", "DM5_T", "DM5_U", "DM5_V", "DM5_W", "DM5_X", "DM5_Y", "DM5_Z"};

// Ends in a lone ';' with no line break, so the entry pushed after it has to begin with its own CR
// LF.
std::string rule_79_open() { return "\r\n" + wiz_rule(';', 79) + "\r\n;"; }
std::string banner_rule_open() { return "\r\n\r\n;" + wiz_rule('=', 78) + "\r\n;"; }
std::string banner_rule_close() { return "\r\n;" + wiz_rule('=', 78) + "\r\n"; }

}  // namespace

// The function-local static is built on the first call, so the table exists whenever code asks for
// it. The views it holds point to string literals, which last as long as the program.
DisplayCharTable &display_char_table() {
  static DisplayCharTable table;
  return table;
}

// Has to run before the first EncodeBannerLine. With the table still empty, "AB" would yield only
// the separator ", " after the column, with no macro names.
void InitDisplayCharTable() {
  DisplayCharTable &table = display_char_table();
  // Codes that none of the three loops sets, such as the lower-case letters and 127 to 149, keep
  // this empty view, and EncodeBannerLine then adds nothing for them.
  table.names.fill({});
  for (int i = 0; i < 10; ++i) table.names['0' + i] = kDigitNames[i];
  for (int i = 0; i < 26; ++i) table.names['A' + i] = kLetterNames[i];
  for (const MarkName &mark : kMarkNames) table.names[mark.code] = mark.name;
}

// Turns the text into one byte per character, then looks each byte up in the table. For "Ab" and
// column 12 the result ends in "LCDBANNER_COL12, DM5_A, DM5_B".
std::string EncodeBannerLine(std::string_view text, unsigned column) {
  // The conversion gives an accented letter a single code: 'é' is two bytes in UTF-8 but one byte,
  // 233, here, so it leaves one gap in the list and not two. Upper-casing changes ASCII letters
  // only.
  std::string bytes = wiz_upper(wiz_to_cp1252(text));
  // Without this an empty text would leave the entry ending in the comma after the column, with no
  // value behind it.
  if (bytes.empty()) bytes = " ";
  const DisplayCharTable &table = display_char_table();
  std::string line = wiz_format("db        LCDBANNER_COL%u, ", column);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Written before the name and whether or not a name follows, so "AéB" becomes "DM5_A, ,
    // DM5_B".
    if (i > 0) line += ", ";
    // The cast keeps bytes from 128 up in the range 128 to 255, where a signed char would make
    // them negative.
    unsigned char code = (unsigned char)bytes[i];
    // The bound check has to come before the lookup, since a code page byte can be as high as 255
    // and the table stops at 149.
    if (code < table.names.size()) line += table.names[code];
  }
  return "\r\n\t\t" + line;
}

// Pushes the source in file order: the frame, two display routines, the shared routine they call,
// then the mode banner. The entries carry their own line breaks, so moving or splitting one
// changes the spacing and the returned count.
int BuildDispAsm(WizardLines &lines, ProjectRecord &record, BannerAnswers mode_banner) {
  TemplateTexts t = wiz_begin(lines, record, "Disp.asm");
  // Points into t.lower, so t must stay alive and unchanged until the last wiz_format that uses
  // it.
  const char *a = t.lower.c_str();
  AppendSourceFrame(lines, t, "; File Name :   %sDisp.asm",
                    "\r\n; Purpose   :   %s Dovel Common Display Routines\r\n;", "disp");
  const std::string rule_close = wiz_semicolon_rule_line();
  const std::string no_io = "\r\n; Input(s)    : None\r\n; Output(s)   : None\r\n;";
  // Both display routines end in this same call. It expects IY and IX to be loaded already, so it
  // has to follow the two ld entries in each of them.
  const std::string call_line = wiz_format("\r\n\t\tcar       %sdvDisplayLine1Line2\r\n", a);
  const std::string line2_position = "\r\n\t\tdw\tLCDMAINDMLINE2COL6";

  lines.push_back(rule_79_open());
  lines.push_back(wiz_format("\r\n; Module Name : %sdvDefaultDisplay", a));
  lines.push_back(
      "\r\n; Description : Display MODE DEFAULT at default entry. This is merely used by the "
      "wizard");
  lines.push_back(no_io);
  lines.push_back(rule_close);
  lines.push_back(wiz_format("\r\n                GLOBAL  %sdvDefaultDisplay\r\n", a));
  lines.push_back(wiz_format("\r\n%sdvDefaultDisplay:\r\n", a));
  lines.push_back(wiz_format("\r\n\t\tld        IY,#%sdvDefaultDisplayLine1", a));
  lines.push_back(wiz_format("\r\n\t\tld        IX,#%sdvDefaultDisplayLine2", a));
  lines.push_back(call_line);
  // The text tables lie in the code right behind the call, so this jump is needed to keep the
  // processor from running into their bytes as instructions.
  lines.push_back(wiz_format("\r\n\t\tjr        %sdvDefaultDisplayExit\r\n", a));
  lines.push_back(wiz_format("\r\n%sdvDefaultDisplayLine1:", a));
  lines.push_back("\r\n\t\tdw\tLCDMAINDMLINE1COL10");
  // The leading number is the count of characters that follow, 4 for MODE, and has to change with
  // the text. Banner entries from EncodeBannerLine carry no such count.
  lines.push_back("\r\n\t\tdb\t4, DM5_M, DM5_O, DM5_D, DM5_E\r\n");
  lines.push_back(wiz_format("\r\n%sdvDefaultDisplayLine2:", a));
  lines.push_back(line2_position);
  lines.push_back("\r\n\t\tdb\t7, DM5_D, DM5_E, DM5_F, DM5_A, DM5_U, DM5_L, DM5_T\r\n");
  lines.push_back(wiz_format("\r\n%sdvDefaultDisplayExit:\r\n", a));
  lines.push_back("\r\n\t\tret\r\n\r\n");

  lines.push_back(rule_79_open());
  lines.push_back(wiz_format("\r\n; Module Name : %sdvSetDisplay", a));
  lines.push_back(
      "\r\n; Description : Display SET DEFAULT at set default entry. This is merely used by the "
      "wizard");
  lines.push_back(no_io);
  lines.push_back(rule_close);
  lines.push_back(wiz_format("\r\n                GLOBAL  %sdvSetDisplay\r\n", a));
  lines.push_back(wiz_format("\r\n%sdvSetDisplay:\r\n", a));
  lines.push_back(wiz_format("\r\n\t\tld        IY,#%sdvSetDisplayLine1", a));
  lines.push_back(wiz_format("\r\n\t\tld        IX,#%sdvSetDisplayLine2", a));
  lines.push_back(call_line);
  // Skips the two tables below, as in the default display.
  lines.push_back(wiz_format("\r\n\t\tjr\t%sdvSetDisplayExit\r\n", a));
  lines.push_back(wiz_format("\r\n%sdvSetDisplayLine1:", a));
  lines.push_back("\r\n\t\tdw\tLCDMAINDMLINE1COL14");
  lines.push_back("\r\n\t\tdb\t3, DM5_S, DM5_E, DM5_T\r\n");
  lines.push_back(wiz_format("\r\n%sdvSetDisplayLine2:\r\n", a));
  lines.push_back(line2_position);
  lines.push_back("\r\n\t\tdb\t7, DM5_D, DM5_E, DM5_F, DM5_A, DM5_U,DM5_L,DM5_T\r\n");
  lines.push_back(wiz_format("\r\n%sdvSetDisplayExit:\r\n", a));
  lines.push_back("\r\n\t\tret\r\n");
  lines.push_back("\r\n" + wiz_rule(';', 85) + "\r\n");

  // Used twice in the shared routine, once for each line. The second use relies on IY having been
  // reloaded in between.
  const std::string formatted_message = "\r\n\t\tLCD_DISP_FORMATTED_SMALL_PROP_WIDTH_DM_MSG\r\n";
  lines.push_back(rule_79_open());
  lines.push_back(wiz_format("\r\n; Module Name : %sdvDisplayLine1Line2", a));
  lines.push_back("\r\n; Description : Display message at Main Dot Matrix Line 1 and Line 2");
  lines.push_back("\r\n; Input(s)    : IY = table address for Line1, IX = table address for Line2");
  lines.push_back("\r\n; Output(s)   : None\r\n;");
  lines.push_back(rule_close);
  lines.push_back(wiz_format("\r\n%sdvDisplayLine1Line2:\r\n", a));
  lines.push_back("\r\n\t\tpush      IX");
  lines.push_back(formatted_message);
  lines.push_back("\r\n\t\tpop       IX");
  lines.push_back("\r\n\t\tld        IY,IX");
  lines.push_back(formatted_message);
  lines.push_back(wiz_format("\r\n%sdvDisplayLine1Line2Exit:\r\n\t\tret\r\n", a));

  lines.push_back(banner_rule_open());
  lines.push_back("\r\n;\t\tTHIS IS YOUR COSTUMIZED MODE BANNER CREATED FROM DOVEL WIZARD\r\n;");
  lines.push_back(banner_rule_close());
  // BuildPorAsm writes this same label, abbreviation plus BannerMsg, into the parameter file as
  // the mode name address. Rename it in both places or the generated sources no longer match.
  lines.push_back(wiz_format("\r\n\t\tGLOBAL      %sBannerMsg", a));
  lines.push_back(wiz_format("\r\n%sBannerMsg:\r\n", a));
  lines.push_back(EncodeBannerLine(mode_banner.line1_text, mode_banner.line1_column));
  if (mode_banner.line2_flag)
    lines.push_back(EncodeBannerLine(mode_banner.line2_text, mode_banner.line2_column));
  // Closes the banner after one line or two. The entries before it hold no line count, so the end
  // marker has to stay last.
  lines.push_back("\r\n\t\tdb        LCD_END_BANNER\r\n\r\n");
  lines.push_back(
      "\r\n\t\t;TODO: Add your own functionality display below or edit above display routines\r\n");
  // The number of entries, in the form that WriteLinesToFile takes as its count.
  return int(lines.size());
}

// Generates a handler that shows the set banner on the state entry event and passes control on to
// utlSetBannerStateManager for that event and the others alike. The banner table follows the code.
int BuildSetBannerAsm(WizardLines &lines, ProjectRecord &record, BannerAnswers set_banner) {
  TemplateTexts t = wiz_begin(lines, record, "setbn.asm");
  const char *a = t.lower.c_str();
  AppendSourceFrame(lines, t, "; File Name    : %ssetbn.asm",
                    "\r\n; Purpose      : %s Application Set Banner State Manager\r\n;", "setbn");
  lines.push_back(rule_79_open());
  lines.push_back(wiz_format("\r\n; Module Name : %sSetBannerStateManager", a));
  lines.push_back(wiz_format("\r\n; Description : %s ASet Banner State Manager.", t.name.c_str()));
  lines.push_back("\r\n; Assumptions : Display is cleared on first time entry into the state.");
  lines.push_back("\r\n; Input(s)    : CORECurrentEvent  - system event to be processed");
  lines.push_back("\r\n; Output(s)   : None\r\n;");
  lines.push_back(wiz_semicolon_rule_line());
  lines.push_back(wiz_format("\r\n                GLOBAL  %sSetBannerStateManager\r\n", a));
  lines.push_back(wiz_format("\r\n%sSetBannerStateManager:\r\n", a));
  lines.push_back("\r\n\t\t; Get the event to be processed.");
  lines.push_back("\r\n\t\tld      A, [CORECurrentEvent]\r\n");
  lines.push_back("\r\n\t\t; Check if State Entry Event.");
  // The upper-case abbreviation matters here: the name must match the equate that BuildModeHeader
  // writes, for example ABC_STATEENTRY for the abbreviation "abc".
  lines.push_back(wiz_format("\r\n\t\tcp      A, #%s_STATEENTRY", t.upper.c_str()));
  // Events other than state entry leave here, so the banner is drawn on entry and not again for
  // each later event.
  lines.push_back("\r\n\t\tjr      NZ, utlSetBannerStateManager\r\n");
  lines.push_back(wiz_opening_star_rule());
  lines.push_back("\r\n\t\t;                       STATE ENTRY\r\n\t\t;");
  lines.push_back(wiz_closing_star_rule());
  lines.push_back(wiz_format("\r\n\t\tld        IY, #%sSetBannerMsg", a));
  lines.push_back("\r\n\t\tLCD_DISP_BANNER_MSG\r\n");
  // This jump is unconditional, which is what lets the banner table stand directly below it
  // without being executed.
  lines.push_back("\r\n\t\tjr        utlSetBannerStateManager\r\n\r\n");
  lines.push_back(banner_rule_open());
  lines.push_back("\r\n;\t\tTHIS IS YOUR COSTUMIZED SET BANNER CREATED FROM DOVEL WIZARD\r\n;");
  lines.push_back(banner_rule_close());
  lines.push_back(wiz_format("\r\n%sSetBannerMsg:\r\n", a));
  lines.push_back(EncodeBannerLine(set_banner.line1_text, set_banner.line1_column));
  if (set_banner.line2_flag)
    lines.push_back(EncodeBannerLine(set_banner.line2_text, set_banner.line2_column));
  lines.push_back("\r\n\t\tdb        LCD_END_BANNER\r\n");
  return int(lines.size());
}

// The generated routine only calls a core handler and returns. The banner text itself is in the
// Disp.asm source, so the closing comments send the reader there.
int BuildBanAsm(WizardLines &lines, ProjectRecord &record) {
  TemplateTexts t = wiz_begin(lines, record, "ban.asm");
  const char *a = t.lower.c_str();
  AppendSourceFrame(lines, t, "; File Name :   %sban.asm",
                    "\r\n; Purpose   :   %s Application Banner State Manager\r\n;", "ban");
  lines.push_back(wiz_format("\r\n                GLOBAL  %sdvBannerStateManager\r\n", a));
  lines.push_back(wiz_format("\r\n%sdvBannerStateManager:\r\n", a));
  // Only the name of the core handler depends on the answer. Either way it is a single entry, so
  // the number of lines stays the same.
  lines.push_back(
      record.password_support
          ? "\r\n\t\tcar     coreCommonBannerStateHandlerWithPassword\r\n\t\tret\r\n\r\n"
          : "\r\n\t\tcar     coreCommonBannerStateHandler\r\n\t\tret\r\n\r\n");
  lines.push_back("\r\n" + wiz_rule(';', 79));
  lines.push_back(wiz_format(
      "\r\n; To modify your customized banner message created from the wizard goto %sDisp.asm file",
      a));
  lines.push_back("\r\n; The above code tells the core to execute your customized banner message");
  lines.push_back(wiz_format("\r\n; specified in %spor.asm", a));
  lines.push_back("\r\n" + wiz_rule(';', 79));
  return int(lines.size());
}
