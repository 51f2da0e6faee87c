// Generators of the parameter file and the two headers.
#include "wiz_params.h"

namespace {

// Leaves its line open for an entry that starts with CR LF, as the heading texts do.
std::string equals_rule_entry() { return "\r\n\t\t;" + wiz_rule('=', 60); }
// The closing form of the rule: its own CR LF plus the one that starts the next entry leave a
// blank line below the heading.
std::string equals_rule_entry_break() { return "\r\n\t\t;" + wiz_rule('=', 60) + "\r\n"; }
// This and the closing rule repeat helpers of wiz_display.cpp. Both pairs are local to their
// source file, so a change to one pair doesn't reach the other.
std::string banner_rule_open() { return "\r\n\r\n;" + wiz_rule('=', 78) + "\r\n;"; }
std::string banner_rule_close() { return "\r\n;" + wiz_rule('=', 78) + "\r\n"; }

// One offsets-header line per owned resource instance, numbered on from offset.
struct ResourceOffsetRow {
  // Takes exactly one %s and two %d, in that order. BuildVarsHeader passes it on as a variable, so
  // the compiler can't check the arguments against it.
  const char *format;  // A, instance, offset
  // Pointers to members let one loop read a different count and ownership answer for each row.
  uint8_t ResourceAnswers::*count;
  int ResourceAnswers::*owned;
};

// The row order decides the offsets: backup instances come first, then time zone check, timer and
// stopwatch. Reordering the rows renumbers the generated equates.
constexpr ResourceOffsetRow kResourceOffsetRows[] = {
    {"\r\n%sBACKUPRESOURCE%dOFFSET        equ        %d", &ResourceAnswers::backup_count,
     &ResourceAnswers::backup_owned},
    {"\r\n%sTZCHECKRESOURCE%dOFFSET       equ        %d", &ResourceAnswers::tzcheck_count,
     &ResourceAnswers::tzcheck_owned},
    {"\r\n%sTIMERRESOURCE%dOFFSET         equ        %d", &ResourceAnswers::timer_count,
     &ResourceAnswers::timer_owned},
    {"\r\n%sSTOPWATCHRESOURCE%dOFFSET     equ        %d", &ResourceAnswers::stopwatch_count,
     &ResourceAnswers::stopwatch_owned},
};

}  // namespace

// Writes one label followed by unlabelled db and dw values, so a value is identified by its
// position alone and the order of the entries is the layout of the table. No entry depends on a
// condition, so the count is the same for all answers.
int BuildPorAsm(WizardLines &lines, ProjectRecord &record, ResourceAnswers resources) {
  TemplateTexts t = wiz_begin(lines, record, "por.asm");
  const char *a = t.lower.c_str();
  // A count may still hold a value although the resource isn't owned, so it is forced to 0 here.
  // BuildVarsHeader skips such resources too, which keeps the two generated files in agreement.
  // The struct was passed by value, so the caller's answers don't change.
  if (!resources.backup_owned) resources.backup_count = 0;
  if (!resources.tzcheck_owned) resources.tzcheck_count = 0;
  if (!resources.timer_owned) resources.timer_count = 0;
  if (!resources.stopwatch_owned) resources.stopwatch_count = 0;

  lines.push_back(wiz_rule(';', 78) + "\r\n;\r\n");
  // One entry covers the whole heading. This source doesn't use AppendSourceFrame and so has no
  // SUBROUTINE definition.
  lines.push_back(
      wiz_format("; File Name    : %spor.asm\r\n; Purpose      : %s parameter file\r\n;\r\n", a,
                 t.name.c_str()) +
      wiz_rule(';', 79) + "\r\n\r\n");
  // The label appears twice, once exported by GLOBAL and once as the definition, and both need the
  // same spelling.
  lines.push_back(
      wiz_format("        GLOBAL  "
                 "%sdvPORInitializationParameters\r\n\r\n%sdvPORInitializationParameters:\r\n\r\n",
                 a, a));
  // Equal to the two TABs of the other entries once WriteLinesToFile has turned each TAB into 8
  // blanks.
  const std::string blanks16(16, ' ');
  lines.push_back(blanks16 + ";" + wiz_rule('=', 60) + "\r\n" + blanks16 +
                  "; ACB offset mask.\r\n" + blanks16 + ";" + wiz_rule('=', 60) + "\r\n\r\n");
  lines.push_back("\t\t; Application System Data is located in heap.");
  lines.push_back("\r\n\t\t; Other ACB entries are located either in ROM or EEPROM.");
  lines.push_back("\r\n\r\n\t\tdb      bCOREAppSystemDataOffset");
  lines.push_back("\r\n\r\n\r\n\t\t;" + wiz_rule('=', 60));
  lines.push_back("\r\n\t\t; Number of resources required.");
  lines.push_back(equals_rule_entry());
  lines.push_back("\r\n\r\n\t\tdb      00h                         ; TOD");
  // The digit is set between "0" and "h", so a count of 2 becomes 02h. That holds for single
  // digits only: 10 would come out as 010h, which is 16. The page ranges in wiz_limits.h end at 5
  // or lower.
  lines.push_back(
      wiz_format("\r\n\t\tdb      0%dh                         ; Backup", resources.backup_count));
  lines.push_back(wiz_format("\r\n\t\tdb      0%dh                         ; Time Zone Check",
                             resources.tzcheck_count));
  lines.push_back(wiz_format("\r\n\t\tdb      0%dh                         ; Timer Resource",
                             resources.timer_count));
  lines.push_back(wiz_format("\r\n\t\tdb      0%dh                         ; Stopwatch Resource",
                             resources.stopwatch_count));
  lines.push_back(
      wiz_format("\r\n\t\tdb      0%dh                         ; Synchro Timer Resource\r\n",
                 resources.synchro_timer));
  lines.push_back(equals_rule_entry());
  lines.push_back("\r\n\t\t; Flag(s) ownership.");
  lines.push_back(equals_rule_entry_break());
  // Written as a plain decimal, unlike the resource counts above with their hexadecimal suffix.
  lines.push_back(wiz_format("\r\n\t\tdb      %d                           ; LCD Flags 1",
                             resources.lcd_flags1));
  lines.push_back(wiz_format("\r\n\t\tdb      %d                           ; LCD Flags 2\r\n",
                             resources.lcd_flags2));
  lines.push_back(equals_rule_entry());
  lines.push_back("\r\n\t\t; Heap size requirements.");
  lines.push_back(equals_rule_entry_break());
  lines.push_back("\r\n\t\tdw      0000H                           ; Code");
  // Refers to the equate that BuildVarsHeader writes at the end of its offsets, so the heap size
  // follows the variables header without a change here. Both use the upper-case abbreviation.
  lines.push_back(
      wiz_format("\r\n\t\tdw      %sSYSTEMDATASIZE               ; ASD", t.upper.c_str()));
  lines.push_back("\r\n\t\tdw      0000H                           ; ADD");
  lines.push_back(equals_rule_entry());
  lines.push_back("\r\n\t\t; Application Configuration Data Byte.");
  lines.push_back(equals_rule_entry_break());
  lines.push_back("\r\n\t\tdb      COREACDEEPROMAPP            ; Code is external.\r\n");
  lines.push_back(equals_rule_entry());
  lines.push_back("\r\n\t\t; Application Unique ID.");
  lines.push_back(equals_rule_entry_break());
  // The type goes in as the symbol's own text, so it has to be a name the assembler can resolve,
  // such as COREAPPTYPEGENERIC.
  lines.push_back(wiz_format("\r\n\t\tdb      %s          ; Application type",
                             resources.application_type.c_str()));
  lines.push_back("\r\n\t\tdb      00h                         ; Application instance number\r\n");
  lines.push_back(equals_rule_entry());
  lines.push_back("\r\n\t\t; ACB Parameters.");
  lines.push_back(equals_rule_entry_break());
  lines.push_back("\r\n\t\tdw      0000H                       ; ASD address offset.");
  lines.push_back("\r\n\t\tdw      0000H                       ; ADD address offset.");
  lines.push_back(
      "\r\n\t\tdw      CODESTATEADDRESS            ; App state manager address (Absolute "
      "Address).");
  lines.push_back(
      "\r\n\t\tdw      CODECOMMONADDRESS           ; App background handler address (Absolute "
      "Address).");
  // The label is defined in the source from BuildDispAsm, in front of the mode banner. It takes
  // the lower-case abbreviation, as it does there.
  lines.push_back(wiz_format(
      "\r\n\t\tdw      %sBannerMsg                ; App mode name function address (Absolute "
      "Address).",
      a));
  return int(lines.size());
}

// Numbers the owned resources with one running offset and then writes the total as the system data
// size. The number of entries therefore varies with the answers.
int BuildVarsHeader(WizardLines &lines, ProjectRecord &record, ResourceAnswers resources) {
  TemplateTexts t = wiz_begin(lines, record, "vars.h");
  const char *a = t.lower.c_str();
  const char *A = t.upper.c_str();
  const char *N = t.name.c_str();

  lines.push_back(wiz_rule(';', 78) + "\r\n;\r\n");
  lines.push_back(wiz_format("; File Name :   %svars.h", a));
  lines.push_back(wiz_format("\r\n; Purpose   :   %s Application Variable Offsets\r\n;", N));
  lines.push_back("\r\n" + wiz_rule(';', 79));
  lines.push_back("\r\n\r\n;" + wiz_rule('=', 78) + "\r\n;");
  lines.push_back(wiz_format("\r\n; %s APPLICATION SYSTEM DATA\r\n;", N));
  lines.push_back(banner_rule_close());
  lines.push_back(wiz_format("\r\n%sSYSTEMDATASTARTOFFSET        equ        0\r\n", A));

  // Holds the next free offset, and at the end the size. With two backups, one timer and the
  // synchro timer owned, the backups get 0 and 1, the timer 2, the synchro timer 3, and the size
  // is 4.
  int offset = 0;
  for (const ResourceOffsetRow &row : kResourceOffsetRows) {
    // Ownership decides, not the count: a leftover count on a resource that isn't owned produces
    // no equate and uses up no offset.
    if (!(resources.*row.owned)) continue;
    // The instance number i restarts at 0 for each resource while offset runs on, so the first
    // timer after two backups is instance 0 at offset 2.
    for (int i = 0; i < resources.*row.count; ++i)
      lines.push_back(wiz_format(row.format, A, i, offset++));
  }
  // Kept out of the table because there is at most one: its equate has no instance number. It
  // takes the last offset, so it has to stay behind the loop and ahead of the size.
  if (resources.synchro_timer_owned)
    lines.push_back(
        wiz_format("\r\n\r\n%sSYNCHROTIMERRESOURCEOFFSET   equ        %d", A, offset++));

  lines.push_back("\r\n\r\n" + wiz_rule(';', 80));
  lines.push_back("\r\n; Do not change this variable but change the value if necessary.");
  lines.push_back(
      "\r\n; The equate value of this, is the last number from the above variables plus 1");
  lines.push_back(
      "\r\n; When you add variables above, be sure to change the value of this too.\r\n");
  // After the last increment, offset is one past the highest number handed out, which is the rule
  // the comment entries above explain to the user. With nothing owned it is 0.
  lines.push_back(wiz_format("\r\n%sSYSTEMDATASIZE               equ        %d", A, offset));
  lines.push_back("\r\n" + wiz_rule(';', 80) + "\r\n");
  lines.push_back(banner_rule_open());
  lines.push_back(wiz_format("\r\n; %s COMMON VARIABLE REDEFINITIONS\r\n;", N));
  lines.push_back(banner_rule_close());
  lines.push_back("\r\n; TODO: Put here your variables to be use on foreground operation");
  lines.push_back("\r\n\r\n\r\n\r\n\r\n");
  lines.push_back(wiz_semicolon_rule_line());
  lines.push_back("\r\n; TODO: Put here your variables to be use on background operation");
  lines.push_back("\r\n\r\n\r\n\r\n\r\n");
  lines.push_back(wiz_semicolon_rule_line());
  return int(lines.size());
}

namespace {

// The mode header's equates: the name after A, then what it stands for.
constexpr const char *kStateEquates[] = {
    "\r\n%sBANNERSTATE              equ     COREBANNERSTATE",
    "\r\n%sDEFAULTSTATE             equ     COREDEFAULTSTATE",
    "\r\n%sSETBANNERSTATE           equ     CORESETBANNERSTATE",
    "\r\n%sYOUROCKSETSTATE          equ     CORESETBANNERSTATE",
    "\r\n%sSETSTATE                 equ     CORESETSTATE",
    "\r\n%sPOPUPSTATE               equ     COREPOPUPSTATE",
    "\r\n%sPASSWORDDEFAULTSTATE     equ     COREPASSWORDDEFAULTSTATE",
    "\r\n%sPASSWORDSETBANNERSTATE   equ     COREPASSWORDSETBANNERSTATE",
    "\r\n%sPASSWORDSETSTATE         equ     COREPASSWORDSETSTATE",
};
// An underscore follows the abbreviation here, unlike in the state names. BuildSetBannerAsm
// compares the current event with the first of these names, so that spelling has to match in both
// places.
constexpr const char *kEventEquates[] = {
    "\r\n%s_STATEENTRY              equ     COREEVENT_STATEENTRY",
    "\r\n%s_CROWNHOME               equ     COREEVENT_CROWN_HOME",
    "\r\n%s_CROWNSET                equ     COREEVENT_CROWN_SET1",
    "\r\n%s_CWPULSES                equ     COREEVENT_CW_PULSES",
    "\r\n%s_CCWPULSES               equ     COREEVENT_CCW_PULSES",
    "\r\n%s_MODEDEPRESS             equ     COREEVENT_SWITCH1DEPRESS",
};

}  // namespace

// Builds a header of equates only, always 28 entries, with the abbreviation in upper case in front
// of each name. The suffix is just ".h", so "ABC" gives the file name abc.h.
int BuildModeHeader(WizardLines &lines, ProjectRecord &record) {
  TemplateTexts t = wiz_begin(lines, record, ".h");
  const char *A = t.upper.c_str();
  // Pushed twice, once below the states and once below the events, with the same wording in both
  // places.
  const std::string todo = "\r\n\r\n; TODO: Add your own state redefinition here";

  lines.push_back(wiz_rule(';', 78) + "\r\n;\r\n");
  lines.push_back(wiz_format("; File Name :   %s.h", t.lower.c_str()));
  lines.push_back(wiz_format("\r\n; Purpose   :   %s mode application header", t.name.c_str()));
  lines.push_back("\r\n;\r\n" + wiz_rule(';', 79) + "\r\n");
  lines.push_back("\r\n;" + wiz_rule('=', 78) + "\r\n;");
  lines.push_back("\r\n; STATE REDEFINITIONS\r\n;");
  lines.push_back(banner_rule_close());
  // Each table string serves as the format itself, so a new equate needs exactly one %s, and any
  // literal percent sign has to be doubled.
  for (const char *format : kStateEquates) lines.push_back(wiz_format(format, A));
  lines.push_back(todo);
  lines.push_back(banner_rule_open());
  lines.push_back("\r\n; EVENT REDEFINITIONS\r\n;");
  lines.push_back(banner_rule_close());
  for (const char *format : kEventEquates) lines.push_back(wiz_format(format, A));
  lines.push_back(todo);
  lines.push_back("\r\n\r\n" + wiz_rule(';', 79));
  return int(lines.size());
}
