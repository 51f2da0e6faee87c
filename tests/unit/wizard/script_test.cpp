// builder.ini as the wizard reads it and the project script's lines.
#include <vector>

#include "wiz_script.h"
#include "wizard_fixture.h"

namespace {

// Covers the path from builder.ini to the project script. Tests write the settings file with
// ini(), load it with read() and pass the settings with a project record to
// BuildProjectScriptLines. The script has fifteen head lines followed by groups, each a count line
// and that many paths. texts() strips the line ends and groups_of() walks the groups by their
// counts, so a wrong count shows up as a wrong list of groups.
class ProjectScript : public WizardDir {
 protected:
  void SetUp() override {
    WizardDir::SetUp();
    program_dir = dir + "/kit/bin/";
    ASSERT_EQ(std::system(("mkdir -p '" + program_dir + "'").c_str()), 0);
  }
  // Messages are dropped when no list is given, which suits tests that look only at the settings.
  WizardSettings read(std::vector<std::string> *messages = nullptr) {
    return ReadBuilderSettings(program_dir, [messages](const std::string &m) {
      if (messages) messages->push_back(m);
    });
  }
  void ini(const std::string &text) { write_file(program_dir + "builder.ini", text); }
  std::string program_dir;
};

TEST_F(ProjectScript, MissingSettingsAreReportedOnceAndDefaulted) {
  std::vector<std::string> messages;
  // No builder.ini has been written yet, so the defaults apply. They are built from the parent of
  // the bin folder, here the kit folder.
  WizardSettings s = read(&messages);
  const std::string root = dir + "/kit";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "builder.ini not found! Using default\nDefault are:\n\tBIN dir = " + root +
                             "\n\tAssembler = " + root +
                             "\n\tVersion = 470018\n\tNo. of States = 20");
  // This entry keeps its "BIN=" key, while the assembler is stored without one.
  EXPECT_EQ(s.bin_entry, "BIN=" + root);
  EXPECT_EQ(s.assembler, root);
  EXPECT_EQ(s.state_count, 20);
  EXPECT_EQ(s.version, "470018");
  EXPECT_EQ(s.include_dir, root + "/include");
}

TEST_F(ProjectScript, SettingsAreReadAsWordsFourAtATime) {
  struct Case {
    const char *what;
    std::string text;
    std::string assembler;
    int states;
    std::string version;
  };
  const std::string long_path(300, 'x');
  // Position decides the meaning: second word assembler, third state count, fourth version. With
  // "c:\my kit" the words shift: "kit" becomes the assembler, "ASSEMBLER=k" reads as 0 states and
  // "STATES=20" is no acceptable version, so 470018 stands in. In "a b 3 470001 c d 7" the second
  // group replaces assembler and states but has no version, so 470001 stays. Numbers stop at the
  // first non-digit (12abc gives 12), and a huge one is held at 32767.
  const Case cases[] = {
      {"the builders' four lines",
       "BIN=c:\\k470\r\nASSEMBLER=c:\\kro\r\nSTATES=20\r\nVERSION=470018\r\n", "c:\\kro", 20,
       "470018"},
      {"keys are not looked at", "B=1 A=/opt/kro S=9 V=4701", "/opt/kro", 9, "4701"},
      {"a foreign version", "BIN=a ASSEMBLER=b STATES=15 VERSION=123456", "b", 15, "470018"},
      {"a later group replaces", "a b 3 470001 c d 7", "d", 7, "470001"},
      {"a blank in a path shifts the rest", "BIN=c:\\my kit ASSEMBLER=k STATES=20 VERSION=470018",
       "kit", 0, "470018"},
      {"a short file", "BIN=x", "", 0, "470018"},
      {"an empty file", "", "", 0, "470018"},
      {"no '=' takes the whole word", "x /asm 12abc 470", "/asm", 12, "470"},
      {"long words are held whole",
       "BIN=x ASSEMBLER=" + long_path + " STATES=99999999999 VERSION=470", long_path, 32767, "470"},
      {"a negative count", "a b STATES=-3 470018", "b", -3, "470018"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ini(c.text);
    std::vector<std::string> messages;
    WizardSettings s = read(&messages);
    // An existing file brings no message, even when it is empty; its missing words become an empty
    // assembler, 0 states and version 470018.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(s.assembler, c.assembler);
    EXPECT_EQ(s.state_count, c.states);
    EXPECT_EQ(s.version, c.version);
  }
}

// The script's lines as texts without their CR LF.
std::vector<std::string> texts(const WizardLines &lines) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Line ends stand in front of an entry, so the first one has none to strip.
    if (i > 0) {
      EXPECT_EQ(lines[i].substr(0, 2), "\r\n");
    }
    out.push_back(i == 0 ? lines[i] : lines[i].substr(2));
  }
  return out;
}

// Group sizes as the builder reads them: a count line followed by that many paths.
std::vector<int> groups_of(const std::vector<std::string> &t) {
  std::vector<int> groups;
  size_t i = 15;
  while (i < t.size()) {
    // If a count is off, this lands on a path, and stoi throws on text that is not a number, which
    // fails the test.
    int n = std::stoi(t[i]);
    groups.push_back(n);
    // Steps over the count line and its paths; an empty group is a lone "0" and moves on by one.
    i += 1 + size_t(n);
  }
  return groups;
}

TEST_F(ProjectScript, ScriptWithoutOptionalStates) {
  ProjectRecord record;
  record.abbreviation = "ABC";
  record.name = "MyApp";
  record.location = "/p/MyApp";
  record.directory_name = "MyApp";
  record.description = "Notes";
  ini("BIN=c:\\k470\r\nASSEMBLER=c:\\kro\r\nSTATES=20\r\nVERSION=470018\r\n");
  WizardLines lines;
  int count = BuildProjectScriptLines(lines, record, read());
  // 15 head lines, 20 count lines and 9 paths.
  EXPECT_EQ(count, 44);
  EXPECT_EQ(record.file_name, "MyApp.scr");
  std::vector<std::string> t = texts(lines);
  const std::vector<std::string> head = {"MyApp",
                                         "MyApp",
                                         "Notes",
                                         "",
                                         "",
                                         "470018",
                                         "0",
                                         "0",
                                         "",
                                         "/p/MyApp/h",
                                         "/p/MyApp/src",
                                         "/p/MyApp/build",
                                         dir + "/kit/include",
                                         "c:\\kro",
                                         "20",
                                         "1",
                                         "/p/MyApp/src/abcpor.asm",
                                         "2",
                                         "/p/MyApp/h/abcvars.h",
                                         "/p/MyApp/h/abc.h",
                                         "1",
                                         "/p/MyApp/src/abcbckhd.asm",
                                         "2",
                                         "/p/MyApp/src/abcdisp.asm",
                                         "/p/MyApp/src/abcutil.asm",
                                         "1",
                                         "/p/MyApp/src/abcban.asm",
                                         "1",
                                         "/p/MyApp/src/abcdef.asm",
                                         "1",
                                         "/p/MyApp/src/abcset.asm"};
  // These 31 lines reach to the end of the seventh group; the 13 after them are empty groups,
  // checked by the group list below.
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + head.size()), head);
  EXPECT_EQ(groups_of(t),
            (std::vector<int>{1, 2, 1, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ProjectScript, GroupCountCoversEveryGroupWritten) {
  struct Case {
    const char *what;
    int set, popup, password;
    const char *states;
    int lines;
    int count_line;
  };
  // A STATES value below the groups needed is raised, never obeyed: 17 groups without optional
  // states, 16 with set state, 12 with all of them. Each optional file adds a path and takes away
  // one group, so the minimum stays at 41 lines: 15 + 17 + 9, 15 + 16 + 10 or 15 + 12 + 14. A
  // larger value pads with empty groups: 20 states with everything give 15 + 20 + 14 = 49.
  const Case cases[] = {
      {"all states, default count", 1, 1, 1, "20", 41 + 8, 20},
      {"set state only", 1, 0, 0, "20", 41 + 4, 20},
      {"count just enough", 0, 0, 0, "17", 41, 17},
      {"count too small", 1, 1, 1, "9", 41, 12},
      {"count too small, no states", 0, 0, 0, "9", 41, 17},
      {"count zero", 1, 0, 0, "0", 41, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProjectRecord record;
    record.abbreviation = "a";
    record.location = "/p/x";
    record.directory_name = "x";
    record.include_set_state = c.set;
    record.include_popup = c.popup;
    record.password_support = c.password;
    ini(std::string("a b ") + c.states + " 470018");
    WizardLines lines;
    EXPECT_EQ(BuildProjectScriptLines(lines, record, read()), c.lines);
    std::vector<std::string> t = texts(lines);
    // The stated number must equal the groups that really follow, or a reader trusting it would
    // stop early or run past the end.
    EXPECT_EQ(t[14], std::to_string(c.count_line));
    EXPECT_EQ(int(groups_of(t).size()), c.count_line);
  }
}

}  // namespace
