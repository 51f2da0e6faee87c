// Generators of the state managers, handlers and utility sources.
#include "wiz_states.h"

namespace {

// Composes assembler sources as lists of text lines and returns the size of each list; nothing is
// written to disk here. A builder starts with wiz_begin, which takes the file suffix and yields
// the lower-case, upper-case and name texts that the formats insert. All builders except
// BuildBckHdAsm then append the common source frame. The default and set managers share the
// helpers for heading, event test, dispatch end and handler titles, while the three password
// sources come from one function fed by constant records. Line breaks are part of the texts,
// mostly at their start, so the order of the push_back calls is the layout of the file.
constexpr const char kDefFileLine[] = "; File Name    : %sdef.asm";
constexpr const char kDefPurpose[] =
    "\r\n; Purpose      : %s Application Default State Manager\r\n;";
// Used by both BuildSetAsm and BuildSetAsmStub, which produce the same file, so its head is the
// same with and without a set state.
constexpr const char kSetFileLine[] = "; File Name    : %sset.asm";
constexpr const char kSetPurpose[] = "\r\n; Purpose      : %s Application Set State Manager\r\n;";

// Ends with a lone semicolon on a new line, which leaves an empty comment line before the next
// entry; rule_79 stops right after the rule.
std::string rule_79_open() { return "\r\n" + wiz_rule(';', 79) + "\r\n;"; }
std::string rule_79() { return "\r\n" + wiz_rule(';', 79); }

// The head of a state manager after the frame (entries 10 to 17).
void append_manager_head(WizardLines &lines, const TemplateTexts &t, const char *module_line,
                         const char *description_line) {
  lines.push_back(rule_79_open());
  // The two formats handed in take one text each: this one the lower-case text, the next one the
  // name. Exchanging them still compiles but puts the wrong text into each line.
  lines.push_back(wiz_format(module_line, t.lower.c_str()));
  lines.push_back(wiz_format(description_line, t.name.c_str()));
  lines.push_back("\r\n; Assumptions : Display is cleared on first time entry into the state.");
  lines.push_back("\r\n; Input(s)    : CORECurrentEvent  - system event to be processed");
  lines.push_back("\r\n;               COREEventArgument - event extra information");
  lines.push_back("\r\n; Output(s)   : None\r\n;");
  lines.push_back(wiz_semicolon_rule_line());
}

// Loading the event and testing for the state entry (entries 20 to 24).
void append_entry_test(WizardLines &lines, const TemplateTexts &t) {
  lines.push_back(wiz_format("\r\n\t\t; Set IYReg the address of the %s ASD.", t.name.c_str()));
  // The generated code loads IY before the first compare, so the handlers it jumps to can rely on
  // it. The event is then loaded into A once; a compare leaves A unchanged, so callers can append
  // further cp and jr pairs without loading it again.
  lines.push_back("\r\n\t\tld      IY, [CORECurrentASDAddress]\r\n");
  lines.push_back("\r\n\t\tld      A, [CORECurrentEvent]\r\n");
  lines.push_back("\r\n\t\t; Check if state entry event.");
  // Ends with the compare and no jump, because the entry label differs between the managers. The
  // caller must push its "jr Z" line next; anything between them that changes the flags would
  // break the test.
  lines.push_back(wiz_format("\r\n\t\tcp      A, #%s_STATEENTRY", t.upper.c_str()));
}

// The end of the dispatch and the handlers' heading (entries 32 to 35).
void append_dispatch_end(WizardLines &lines) {
  lines.push_back("\r\n\t\t;TODO: Add more events detection here");
  // The ret ends the manager for an event that matched no compare. Without it, execution would run
  // on into the first handler.
  lines.push_back("\r\n\t\t;There are more events, add your own as needed\r\n\r\n\t\tret");
  lines.push_back(wiz_semicolon_rule_line());
  lines.push_back(
      "\r\n;;;;;;;;;;;;;;;;;;;;;;;;;;;;; EVENT HANDLERS ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n");
}

// A handler's label line and its starred title.
void append_handler_head(WizardLines &lines, const TemplateTexts &t, const char *label_line,
                         const char *title) {
  // Only the label goes through the formatter; the title is added as it stands, so a %s in it
  // would appear literally in the source.
  lines.push_back(wiz_format(label_line, t.lower.c_str()));
  lines.push_back(wiz_opening_star_rule());
  lines.push_back(title);
  lines.push_back(wiz_closing_star_rule());
}

constexpr const char kStateEntryTitle[] = "\r\n\t\t;                       STATE ENTRY\r\n\t\t;";
// Expects the line before it to load B with the state to change to, as both users do. It brings
// its own ret, so the handler ends here and does not run into the next label.
constexpr const char kStateChange[] = "\r\n\t\tCORE_REQ_STATE_CHANGE\r\n\r\n\t\tret\r\n";
constexpr const char kDefaultDisplayNote[] =
    "\r\n\t\t;This is the default display, replace it with your own";
// Also ends its handler with ret; lines pushed after it no longer belong to the state entry code.
constexpr const char kInitTodo[] =
    "\r\n\t\t;TODO: Add your own code initialization here\r\n\r\n\t\tret\r\n";

// The handler records of the three password states.
struct PasswordHandler {
  const char *suffix;        // file name after a
  const char *file_line;     // frame entry 1
  const char *purpose_line;  // frame entry 2
  const char *module;        // module suffix
  // Written twice, in the GLOBAL line and as the label itself, so the exported name and the
  // defined one always agree.
  const char *label;         // label after a
  // This text and the remark are pushed unformatted, unlike the label, and so cannot contain the
  // abbreviation.
  const char *core_call;     // entry 12
  const char *remark;        // entry 15
};

// The strings are matched to the members by position and share one type, so two exchanged strings
// still compile and only show up in the generated source.
constexpr PasswordHandler kPasswordDefault = {
    "pwdef.asm",
    "; File Name    : %spwdef.asm",
    "\r\n; Purpose      : %s Application Password default State Handler\r\n;",
    "pwdef",
    "PasswordDefaultStateHandler",
    "\r\n\t\tcar corePasswordDefaultStateHandler\r\n",
    "\r\n;The above code will call the default password handler in the system"};
constexpr PasswordHandler kPasswordSetBanner = {
    "pwban.asm",
    "; File Name    : %spwban.asm",
    "\r\n; Purpose      : %s Application Password Set Banner State Handler\r\n;",
    "pwban",
    "PasswordSetBannerStateHandler",
    "\r\n\t\tcar corePasswordSetBannerStateHandler\r\n",
    "\r\n;The above code will call the default password set banner handler in the system"};
constexpr PasswordHandler kPasswordSet = {
    "pwset.asm",
    "; File Name    : %spwset.asm",
    "\r\n; Purpose      : %s Application Password Set State Handler\r\n;",
    "pwset",
    "PasswordSetStateHandler",
    "\r\n\t\tcar corePasswordSetStateHandler\r\n",
    "\r\n;The above code will call the default password set handler in the system"};

// The generated routine only calls the core handler named in the record and returns; the remark
// after it is assembler comment. A layout change made here reaches all three password sources.
int build_password_handler(WizardLines &lines, ProjectRecord &record, const PasswordHandler &h) {
  TemplateTexts t = wiz_begin(lines, record, h.suffix);
  // Points into t, which must stay alive and unchanged while the pointer is used; the other
  // builders do the same.
  const char *a = t.lower.c_str();
  AppendSourceFrame(lines, t, h.file_line, h.purpose_line, h.module);
  lines.push_back(wiz_format("\r\n                GLOBAL  %s%s\r\n", a, h.label));
  lines.push_back(wiz_format("\r\n%s%s:\r\n", a, h.label));
  lines.push_back(h.core_call);
  lines.push_back("\r\n\t\tret\r\n");
  lines.push_back(rule_79());
  lines.push_back(h.remark);
  lines.push_back("\r\n;You may modify it if you want to create your own handler");
  lines.push_back(rule_79());
  return int(lines.size());
}

}  // namespace

// Writes a dispatcher for state entry, mode depress and crown set, then one handler for each. A
// jump and its label are separate texts that must be kept equal: for the abbreviation "AB" the
// line "cp A, #AB_STATEENTRY" is followed by a jump to abDefaultStateStateEntryEvent, the label
// written further down. The handlers may stand in any order because each ends with ret.
int BuildDefAsm(WizardLines &lines, ProjectRecord &record) {
  TemplateTexts t = wiz_begin(lines, record, "def.asm");
  const char *a = t.lower.c_str();
  const char *A = t.upper.c_str();
  AppendSourceFrame(lines, t, kDefFileLine, kDefPurpose, "def");
  append_manager_head(lines, t, "\r\n; Module Name : %sDefaultStateManager",
                      "\r\n; Description : %s Application Default State Manager.");
  lines.push_back(wiz_format("\r\n                GLOBAL  %sDefaultStateManager\r\n", a));
  lines.push_back(wiz_format("\r\n%sDefaultStateManager:\r\n", a));
  append_entry_test(lines, t);
  // Completes the compare that append_entry_test left open, so it has to be the first line after
  // that call.
  lines.push_back(wiz_format("\r\n\t\tjr      Z, %sDefaultStateStateEntryEvent\r\n", a));
  lines.push_back("\r\n\t\t; Check if mode depress event.");
  lines.push_back(wiz_format("\r\n\t\tcp      A, #%s_MODEDEPRESS", A));
  lines.push_back(wiz_format("\r\n\t\tjr      Z, %sDefaultStateModeDepressEvent\r\n", a));
  lines.push_back("\r\n\t\t; Check if crown set event.");
  lines.push_back(wiz_format("\r\n\t\tcp      A, #%s_CROWNSET", A));
  lines.push_back(wiz_format("\r\n\t\tjr      Z, %sDefaultPulledCrownEvent\r\n", a));
  append_dispatch_end(lines);

  append_handler_head(lines, t, "\r\n%sDefaultPulledCrownEvent:",
                      "\r\n\t\t;                       CROWN SET\r\n\t\t;");
  // Pulling the crown leads to the set banner when the project has a set state, and otherwise to
  // the YOUROCKSETSTATE state. For "AB" the operand is #ABSETBANNERSTATE or #ABYOUROCKSETSTATE, so
  // the flag must have its final value before this builder runs.
  lines.push_back(record.include_set_state
                      ? wiz_format("\r\n\t\tld      B, #%sSETBANNERSTATE", A)
                      : wiz_format("\r\n\t\tld      B, #%sYOUROCKSETSTATE", A));
  lines.push_back(kStateChange);

  append_handler_head(lines, t, "\r\n%sDefaultStateStateEntryEvent:", kStateEntryTitle);
  lines.push_back(kDefaultDisplayNote);
  lines.push_back(wiz_format("\r\n\t\tcar      %sdvDefaultDisplay\r\n", a));
  lines.push_back(kInitTodo);

  append_handler_head(lines, t, "\r\n%sDefaultStateModeDepressEvent:",
                      "\r\n\t\t;                       MODE DEPRESS\r\n\t\t;");
  lines.push_back("\r\n\t\t;This is default to go to the next mode\r\n");
  // The last handler asks for the next mode instead of a state, so B is not loaded. The text ends
  // at ret with no line break of its own.
  lines.push_back("\r\n\t\tCORE_REQ_MODE_CHANGE_NEXT\r\n\r\n\t\tret");
  return int(lines.size());
}

// Handles state entry, both directions of crown rotation and the crown being pushed home. It uses
// the same file suffix as BuildSetAsmStub, so a project may run only one of the two; the other
// would replace its file.
int BuildSetAsm(WizardLines &lines, ProjectRecord &record) {
  TemplateTexts t = wiz_begin(lines, record, "set.asm");
  const char *a = t.lower.c_str();
  const char *A = t.upper.c_str();
  AppendSourceFrame(lines, t, kSetFileLine, kSetPurpose, "set");
  append_manager_head(lines, t, "\r\n; Module Name : %sSetStateManager",
                      "\r\n; Description : %s Application Set State Manager.");
  lines.push_back(wiz_format("\r\n                GLOBAL  %sSetStateManager\r\n", a));
  lines.push_back(wiz_format("\r\n%sSetStateManager:\r\n", a));
  append_entry_test(lines, t);
  lines.push_back(wiz_format("\r\n\t\tjr      Z, %sSetStateEntryEvent\r\n", a));
  // A still holds the event from append_entry_test, so each further event needs only a compare and
  // a jump to its own label.
  lines.push_back(wiz_format("\r\n\t\tcp      A, #%s_CWPULSES", A));
  lines.push_back(wiz_format("\r\n\t\tjr      Z, %sSetStateCWPulseEvent\r\n", a));
  lines.push_back(wiz_format("\r\n\t\tcp      A, #%s_CCWPULSES", A));
  lines.push_back(wiz_format("\r\n\t\tjr      Z, %sSetStateCCWPulseEvent\r\n", a));
  lines.push_back(wiz_format("\r\n\t\tcp      A, #%s_CROWNHOME", A));
  lines.push_back(wiz_format("\r\n\t\tjr      Z, %sSetStatePushedCrownEvent\r\n", a));
  append_dispatch_end(lines);

  append_handler_head(lines, t, "\r\n%sSetStatePushedCrownEvent:",
                      "\r\n\t\t;                       CROWN HOME\r\n\t\t;");
  // Pushing the crown home goes back to the default state, the counterpart of the crown set
  // handler in BuildDefAsm.
  lines.push_back(wiz_format("\r\n\t\tld      B, #%sDEFAULTSTATE", A));
  lines.push_back(kStateChange);

  append_handler_head(lines, t, "\r\n%sSetStateEntryEvent:", kStateEntryTitle);
  lines.push_back(kDefaultDisplayNote);
  lines.push_back(wiz_format("\r\n\t\tcar        %sdvSetDisplay\r\n", a));
  lines.push_back(kInitTodo);

  // Built once because both pulse handlers end alike. The ret comes before the rule, and it keeps
  // the clockwise handler from running into the counter clockwise one.
  const std::string handler_end = "\r\n\t\tret\r\n\t\t" + wiz_rule(';', 63) + "\r\n";
  append_handler_head(lines, t, "\r\n%sSetStateCWPulseEvent:",
                      "\r\n\t\t;                       CLOCKWISE CROWN ROTATION\r\n\t\t;");
  lines.push_back(
      "\t\t;TODO: Add your own code here to execute when there is a clockwise crown rotation "
      "event\r\n");
  lines.push_back(handler_end);
  append_handler_head(lines, t, "\r\n%sSetStateCCWPulseEvent:",
                      "\r\n\t\t;                       COUNTER CLOCKWISE CROWN ROTATION\r\n\t\t;");
  lines.push_back(
      "\t\t;TODO: Add your own code here to execute when there is a counter clockwise crown "
      "rotation event\r\n");
  lines.push_back(handler_end);
  return int(lines.size());
}

// Defines the same SetStateManager symbol as the full version, so references to it still resolve
// in a project without a set state. The whole routine passes control to utlYouRockStateManager and
// returns, which fits the YOUROCKSETSTATE target that BuildDefAsm chooses in that case.
int BuildSetAsmStub(WizardLines &lines, ProjectRecord &record) {
  TemplateTexts t = wiz_begin(lines, record, "set.asm");
  const char *a = t.lower.c_str();
  AppendSourceFrame(lines, t, kSetFileLine, kSetPurpose, "set");
  lines.push_back(wiz_format("\r\n                GLOBAL  %sSetStateManager\r\n", a));
  lines.push_back(wiz_format("\r\n%sSetStateManager:\r\n", a));
  lines.push_back("\r\n\t\tcar     utlYouRockStateManager");
  lines.push_back("\r\n\t\tret\r\n");
  return int(lines.size());
}

// The generated handler returns at once until code is added in front of its ret; it has no event
// dispatch of its own.
int BuildPopupAsm(WizardLines &lines, ProjectRecord &record) {
  TemplateTexts t = wiz_begin(lines, record, "popup.asm");
  const char *a = t.lower.c_str();
  AppendSourceFrame(lines, t, "; File Name    : %spopup.asm",
                    "\r\n; Purpose      : %s Application Popup State Handler\r\n;", "popup");
  lines.push_back(wiz_format("\r\n                GLOBAL  %sPopupStateHandler\r\n", a));
  lines.push_back(wiz_format("\r\n%sPopupStateHandler:\r\n", a));
  lines.push_back("\r\n\t\t;TODO: Code what you want in your popup here\r\n");
  lines.push_back("\r\n\t\tret\r\n");
  lines.push_back(rule_79());
  return int(lines.size());
}

int BuildPwDefAsm(WizardLines &lines, ProjectRecord &record) {
  return build_password_handler(lines, record, kPasswordDefault);
}

int BuildPwBanAsm(WizardLines &lines, ProjectRecord &record) {
  return build_password_handler(lines, record, kPasswordSetBanner);
}

int BuildPwSetAsm(WizardLines &lines, ProjectRecord &record) {
  return build_password_handler(lines, record, kPasswordSet);
}

// Creates one exported routine with an empty body as a place for shared code.
int BuildUtilAsm(WizardLines &lines, ProjectRecord &record) {
  TemplateTexts t = wiz_begin(lines, record, "Util.asm");
  const char *a = t.lower.c_str();
  AppendSourceFrame(lines, t, "; File Name :   %sUtil.asm",
                    "\r\n; Purpose   :   %s Dovel Common Utility Routines\r\n;", "util");
  lines.push_back(wiz_format("\r\n                GLOBAL  %sdvUtility\r\n", a));
  lines.push_back(wiz_format("\r\n%sdvUtility:\r\n", a));
  lines.push_back("\r\n\t\t;TODO: Add your utility routine here\r\n");
  // The ret has its own label, so code added above can leave through a jump as well as by reaching
  // the end.
  lines.push_back(wiz_format("\r\n%sdvUtilityExit:\r\n\t\tret\r\n", a));
  lines.push_back("\r\n" + wiz_rule(';', 80) + "\r\n");
  lines.push_back("\r\n\t\t; Add more Utility Routines below");
  return int(lines.size());
}

// Writes its own heading in place of AppendSourceFrame, so a change to the common frame does not
// reach this file. The generated handler deals with a single event, COREEVENT_INIT, and returns
// for any other.
int BuildBckHdAsm(WizardLines &lines, ProjectRecord &record) {
  TemplateTexts t = wiz_begin(lines, record, "BckHd.asm");
  const char *a = t.lower.c_str();
  // First text of the file, so it has no leading line break. It ends with one instead, which is
  // why the file name line after it starts without a break too.
  lines.push_back(wiz_rule(';', 78) + "\r\n;\r\n");
  lines.push_back(wiz_format("; File Name     : %sBckHd.asm", a));
  lines.push_back("\r\n; Purpose       : Handles the following application specific functions:");
  lines.push_back("\r\n;                   - application initialization");
  lines.push_back("\r\n;                   - resource refresh");
  lines.push_back("\r\n;");
  lines.push_back(rule_79());
  lines.push_back(
      "\r\n;;;;;;;;;;;;;DO NOT MODIFY THE FOLLOWING SUBROUTINE DEFINITION;;;;;;;;;;;;;;;;;\r\n");
  // The generated source drops an existing SUBROUTINE definition first, so the DEFINE below does
  // not meet one left from before.
  lines.push_back("\r\n                IF @DEF('SUBROUTINE')");
  lines.push_back("\r\n                    UNDEF SUBROUTINE");
  lines.push_back("\r\n                ENDIF");
  // The %c arguments supply the double quotes around the quoted name: for "ab" the line ends in
  // "'abBckHd'" with both kinds of quotes.
  lines.push_back(
      wiz_format("\r\n                DEFINE  SUBROUTINE      %c'%sBckHd'%c", '"', a, '"'));
  lines.push_back(wiz_semicolon_rule_line());
  lines.push_back(rule_79());
  lines.push_back("\r\n;");
  lines.push_back(wiz_format("\r\n; Module Name : %sBackgroundHandler", a));
  lines.push_back(
      "\r\n; Description : Handles application initialization and refresh resource handlers.");
  lines.push_back("\r\n; Assumptions : COREInitializationASDAddress is already set by kernel.");
  lines.push_back("\r\n;               COREInitializationADDAddress is already set by kernel.");
  lines.push_back("\r\n; Input(s)    : None");
  lines.push_back("\r\n; Output(s)   : None");
  lines.push_back("\r\n;               ( Destroyed: All registers )\r\n;");
  lines.push_back(wiz_semicolon_rule_line());
  lines.push_back(wiz_format("\r\n                GLOBAL  %sBackgroundHandler\r\n", a));
  lines.push_back(wiz_format("\r\n%sBackgroundHandler:\r\n", a));
  lines.push_back("\r\n                ; Load the event to be process to AReg.");
  // Reads COREBackgroundEvent, not the CORECurrentEvent that the state managers test.
  lines.push_back("\r\n                ld      A, [COREBackgroundEvent]\r\n");
  lines.push_back("\r\n                ; Check if INIT event.");
  lines.push_back("\r\n                cp      A, #COREEVENT_INIT");
  // The test is inverted compared with the state managers: any event other than INIT jumps to the
  // exit, and INIT falls through into the code below. A further event would need its own compare
  // before this jump.
  lines.push_back(wiz_format("\r\n                jr      NZ, %sBackgroundProcessExit\r\n", a));
  lines.push_back(wiz_format("\r\n%sBackgroundInitEvent:\r\n", a));
  lines.push_back("\r\n\t\t;TODO: Initialize your variableS here\r\n");
  // The example instructions each begin with a semicolon, so they assemble to nothing until a user
  // copies or uncovers them.
  lines.push_back("\r\n" + wiz_rule(';', 17) + "< EXAMPLE >" + wiz_rule(';', 50));
  lines.push_back("\r\n;               ld      A, #0");
  lines.push_back("\r\n;               ld      IY, [COREInitializationASDAddress]");
  lines.push_back("\r\n;               ld      [IY + AABMYDATA], A");
  lines.push_back("\r\n" + wiz_rule(';', 77));
  // Reached by the jump for other events and by falling through after the initialization, so both
  // paths share the one ret.
  lines.push_back(wiz_format("\r\n%sBackgroundProcessExit:\r\n", a));
  lines.push_back("\r\n                ret");
  return int(lines.size());
}
