// The generators: exact bytes of every generated file for one set of answers,
// their entry counts and file names, the resource lines and the banner encoding.
#include <functional>
#include <vector>

#include "wiz_display.h"
#include "wiz_files.h"
#include "wiz_params.h"
#include "wiz_states.h"
#include "wizard_fixture.h"

namespace {

using Generator = std::function<int(WizardLines &, ProjectRecord &)>;

// Runs the generators on fixed answers and compares the entries they put into a line array, the
// count they return and the file name they store in the project record. A table of cases drives
// the byte comparison: each generator fills the array, WriteLinesToFile writes it to the scratch
// folder and the result must equal a golden file. The other tests look at single entries by index
// or text, before anything is written, so they still see TABs. Banner text depends on the shared
// character table, which the fixture fills before each test.
struct GeneratorCase {
  const char *golden;     // file under data/golden
  const char *file_name;  // the name the generator stores
  int count;              // entries it fills
  bool set_state;         // the project's set-state answer
  Generator generate;
};

// The lambdas bind resource or banner answers so that each generator fits the two-argument type.
// The variables header has 23 fixed entries plus one for each owned resource: 2 backups, 3 timers
// and 1 synchro timer make 6. abcdef.asm and abcset.asm appear twice because the set-state answer
// changes their text; the golden names then differ while the stored file name stays the same.
const std::vector<GeneratorCase> &generator_cases() {
  static const std::vector<GeneratorCase> cases = {
      {"abcpor.asm", "abcpor.asm", 44, true,
       [](WizardLines &l, ProjectRecord &r) { return BuildPorAsm(l, r, golden_resources()); }},
      {"abcvars.h", "abcvars.h", 23 + 6, true,
       [](WizardLines &l, ProjectRecord &r) { return BuildVarsHeader(l, r, golden_resources()); }},
      {"abc.h", "abc.h", 28, true, BuildModeHeader},
      {"abcDisp.asm", "abcDisp.asm", 71, true,
       [](WizardLines &l, ProjectRecord &r) { return BuildDispAsm(l, r, golden_mode_banner()); }},
      {"abcsetbn.asm", "abcsetbn.asm", 37, true,
       [](WizardLines &l, ProjectRecord &r) {
         // The second line of this banner is empty but checked, so it still takes an entry.
         return BuildSetBannerAsm(l, r, golden_set_banner());
       }},
      {"abcban.asm", "abcban.asm", 18, true, BuildBanAsm},
      {"abcdef.asm", "abcdef.asm", 55, true, BuildDefAsm},
      {"abcdef-noset.asm", "abcdef.asm", 55, false, BuildDefAsm},
      {"abcset.asm", "abcset.asm", 61, true, BuildSetAsm},
      {"abcset-stub.asm", "abcset.asm", 14, false, BuildSetAsmStub},
      {"abcpopup.asm", "abcpopup.asm", 15, true, BuildPopupAsm},
      {"abcpwdef.asm", "abcpwdef.asm", 18, true, BuildPwDefAsm},
      {"abcpwban.asm", "abcpwban.asm", 18, true, BuildPwBanAsm},
      {"abcpwset.asm", "abcpwset.asm", 18, true, BuildPwSetAsm},
      {"abcUtil.asm", "abcUtil.asm", 16, true, BuildUtilAsm},
      {"abcBckHd.asm", "abcBckHd.asm", 39, true, BuildBckHdAsm},
  };
  return cases;
}

class Generators : public WizardDir {
 protected:
  void SetUp() override {
    WizardDir::SetUp();
    // Has to come before any banner is encoded, since the encoder takes its names from this table.
    InitDisplayCharTable();
  }
};

TEST_F(Generators, WriteTheGoldenBytesWithTheirCountsAndNames) {
  for (const GeneratorCase &c : generator_cases()) {
    SCOPED_TRACE(c.golden);
    // A new record for each case, because the generators store their file name in it and the next
    // line may clear answers.
    ProjectRecord record = golden_project();
    // Popup and password are cleared along with set state, since a project with either of them
    // would have set state too.
    if (!c.set_state) record.include_set_state = record.include_popup = record.password_support = 0;
    WizardLines lines;
    int count = c.generate(lines, record);
    EXPECT_EQ(count, c.count);
    // The returned count is what WriteLinesToFile is told to write, so it must cover the whole
    // array.
    EXPECT_EQ(int(lines.size()), count);
    EXPECT_EQ(record.file_name, c.file_name);
    const std::string path = dir + "/" + c.golden;
    ASSERT_EQ(WriteLinesToFile(lines, path, count, nullptr), 1);
    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes, read_file(std::string(K470_TEST_DATA) + "/golden/" + c.golden));
    // Generators put TABs into their entries; writing turns them into blanks, so none may reach
    // the file.
    EXPECT_EQ(bytes.find('\t'), std::string::npos);
  }
}

TEST_F(Generators, ParameterFileAndOffsetsFollowTheOwnedResources) {
  struct Case {
    const char *what;
    ResourceAnswers resources;
    std::vector<std::string> por_lines;   // entries expected in the parameter file
    std::vector<std::string> vars_lines;  // resource entries expected in the header
    int data_size;
  };
  ResourceAnswers none;
  // Offsets run on from one resource to the next: backups take 0 and 1, timers 2 to 4, and the
  // data size is the next free offset, 5.
  ResourceAnswers backup_timer = none;
  backup_timer.backup_owned = 1;
  backup_timer.backup_count = 2;
  backup_timer.timer_owned = 1;
  backup_timer.timer_count = 3;
  // Only the count is set here. Without the owned flag it must come out as 0h and reserve no
  // offset.
  ResourceAnswers not_owned = none;
  not_owned.stopwatch_count = 2;
  ResourceAnswers flags = none;
  flags.lcd_flags1 = 255;
  flags.lcd_flags2 = 7;
  flags.tzcheck_owned = 1;
  flags.tzcheck_count = 5;
  const std::string db = "\r\n\t\tdb      0";
  const Case cases[] = {
      {"nothing owned",
       none,
       {db + "0h                         ; Backup",
        db + "0h                         ; Time Zone Check",
        db + "0h                         ; Timer Resource",
        db + "0h                         ; Stopwatch Resource",
        db + "0h                         ; Synchro Timer Resource\r\n"},
       {},
       0},
      {"backup 2 and timer 3",
       backup_timer,
       {db + "2h                         ; Backup",
        db + "0h                         ; Time Zone Check",
        db + "3h                         ; Timer Resource"},
       {"\r\nABBACKUPRESOURCE0OFFSET        equ        0",
        "\r\nABBACKUPRESOURCE1OFFSET        equ        1",
        "\r\nABTIMERRESOURCE0OFFSET         equ        2",
        "\r\nABTIMERRESOURCE1OFFSET         equ        3",
        "\r\nABTIMERRESOURCE2OFFSET         equ        4"},
       5},
      {"a count without its resource",
       not_owned,
       {db + "0h                         ; Stopwatch Resource"},
       {},
       0},
      {"every flag and five zone checks",
       flags,
       {"\r\n\t\tdb      255                           ; LCD Flags 1",
        "\r\n\t\tdb      7                           ; LCD Flags 2\r\n",
        db + "5h                         ; Time Zone Check"},
       {"\r\nABTZCHECKRESOURCE0OFFSET       equ        0",
        "\r\nABTZCHECKRESOURCE4OFFSET       equ        4"},
       5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProjectRecord record;
    // Mixed case on purpose: the equates must start with "AB". The blanks before equ are fixed, so
    // that column moves with the length of the abbreviation.
    record.abbreviation = "Ab";
    record.name = "N";
    WizardLines lines;
    EXPECT_EQ(BuildPorAsm(lines, record, c.resources), 44);
    for (const std::string &line : c.por_lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    int count = BuildVarsHeader(lines, record, c.resources);
    EXPECT_EQ(lines[7], "\r\nABSYSTEMDATASTARTOFFSET        equ        0\r\n");
    for (const std::string &line : c.vars_lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Counted from the end because the number of resource entries before the size entry varies,
    // while the ten entries after it do not.
    EXPECT_EQ(lines[count - 11],
              "\r\nABSYSTEMDATASIZE               equ        " + std::to_string(c.data_size));
  }
}

TEST_F(Generators, BannerLinesEncodeThroughTheCharacterTable) {
  struct Case {
    const char *text;
    unsigned column;
    const char *encoded;  // after CR LF and two TABs
  };
  // An empty text still encodes as one blank, and lower-case letters take the names of the
  // capitals. A character without a name leaves its place empty but keeps the separators, so "A",
  // code 7F and "B" give "DM5_A, , DM5_B". The literals are split before "B" because B is a hex
  // digit and would otherwise become part of the escape.
  const Case cases[] = {
      {"Mode", 5, "db        LCDBANNER_COL5, DM5_M, DM5_O, DM5_D, DM5_E"},
      {"", 1, "db        LCDBANNER_COL1, DM5_BLANK"},
      {"", 35, "db        LCDBANNER_COL35, DM5_BLANK"},
      {"a-1", 2, "db        LCDBANNER_COL2, DM5_A, DM5_DASH, DM5_1"},
      {"z 9", 1, "db        LCDBANNER_COL1, DM5_Z, DM5_BLANK, DM5_9"},
      {"\\_~@`", 1,
       "db        LCDBANNER_COL1, DM5_BACKSLASH, DM5_UNDERSCORE, DM5_TILDE, DM5_ATREVERSED, "
       "DM5_BACKAPOSTROPHE"},
      {"A\x7f"
       "B",
       1, "db        LCDBANNER_COL1, DM5_A, , DM5_B"},
      // Outside the table (codes from 150 up in the ANSI code page): the separator only.
      {"A\xc3\xa9"
       "B",
       1, "db        LCDBANNER_COL1, DM5_A, , DM5_B"},
      {"\xe2\x82\xac", 1, "db        LCDBANNER_COL1, "},
      {"\xff", 1, "db        LCDBANNER_COL1, "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeBannerLine(c.text, c.column), std::string("\r\n\t\t") + c.encoded);
  }
}

TEST_F(Generators, CharacterTableHoldsSixtyNineNames) {
  // Filled twice more after SetUp to show that repeated calls leave the same 69 names.
  InitDisplayCharTable();
  InitDisplayCharTable();
  int filled = 0;
  for (std::string_view name : display_char_table().names) filled += !name.empty();
  EXPECT_EQ(filled, 69);
  // Lower-case letters have no entry of their own; "a-1" still encodes as DM5_A because the
  // encoder maps them to capitals.
  EXPECT_EQ(display_char_table().names['a'], "");
  EXPECT_EQ(display_char_table().names['"'], "DM5_DBLQUOTE");
}

TEST_F(Generators, SecondBannerLineOnlyWhenChecked) {
  ProjectRecord record = golden_project();
  WizardLines lines;
  BannerAnswers banner = golden_mode_banner();
  // The second text stays in the answers; the flag alone drops its entry, giving 70 instead of 71
  // and 36 instead of 37.
  banner.line2_flag = 0;
  EXPECT_EQ(BuildDispAsm(lines, record, banner), 70);
  EXPECT_EQ(lines[68], "\r\n\t\tdb        LCD_END_BANNER\r\n\r\n");
  EXPECT_EQ(BuildSetBannerAsm(lines, record, banner), 36);
}

TEST_F(Generators, PasswordAndSetStateChooseTheCoreCalls) {
  ProjectRecord record = golden_project();
  WizardLines lines;
  BuildBanAsm(lines, record);
  EXPECT_EQ(lines[12],
            "\r\n\t\tcar     coreCommonBannerStateHandlerWithPassword\r\n\t\tret\r\n\r\n");
  // One answer changes at a time and the same array is built again, so the entry at a fixed index
  // shows the effect of that answer alone.
  record.password_support = 0;
  BuildBanAsm(lines, record);
  EXPECT_EQ(lines[12], "\r\n\t\tcar     coreCommonBannerStateHandler\r\n\t\tret\r\n\r\n");
  BuildDefAsm(lines, record);
  EXPECT_EQ(lines[40], "\r\n\t\tld      B, #ABCSETBANNERSTATE");
  // Without set state the default state goes to ABCYOUROCKSETSTATE, which the golden abc.h equates
  // to the same core state as ABCSETBANNERSTATE.
  record.include_set_state = 0;
  BuildDefAsm(lines, record);
  EXPECT_EQ(lines[40], "\r\n\t\tld      B, #ABCYOUROCKSETSTATE");
}

}  // namespace
