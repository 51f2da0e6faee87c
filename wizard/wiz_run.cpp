// The generation run and the lists of its two pages.
#include "wiz_run.h"

#include "host.h"
#include "wiz_display.h"
#include "wiz_params.h"
#include "wiz_script.h"
#include "wiz_states.h"
#include "wiz_text.h"

namespace {

// Turns the answers of the pages into the files of a project. The table kGeneratedFiles drives
// RunGeneration: for a row whose predicate accepts the project record, the generator fills the
// shared line list and sets record.file_name, and the loop writes the lines into the src or h
// folder. ApplyStateRules has to run first, because the predicates and both page lists read the
// flags it forces. The page lists are built apart from the table, so a new row also needs an entry
// in each of them. The project script follows the sources and depends on the last of them having
// been written.
enum class Folder { kSource, kHeader };

// One row of the run: which generator writes which file, and when.
struct GeneratedFile {
  Folder folder;
  bool (*wanted)(const ProjectRecord &);
  // Returns the line count handed on to WriteLinesToFile. The record is not const because the
  // generator leaves the name of its file in it.
  int (*generate)(WizardLines &, ProjectRecord &, const WizardAnswers &);
};

bool always(const ProjectRecord &) { return true; }
bool with_password(const ProjectRecord &p) { return p.password_support != 0; }
bool with_popup(const ProjectRecord &p) { return p.include_popup != 0; }
bool with_set_state(const ProjectRecord &p) { return p.include_set_state != 0; }
bool without_set_state(const ProjectRecord &p) { return p.include_set_state == 0; }

// Rows run from top to bottom, and the outcome of the last wanted row decides whether the script
// is made, so moving rows changes that condition. The predicates with_set_state and
// without_set_state exclude each other, so one run never uses both BuildSetAsm and
// BuildSetAsmStub.
constexpr GeneratedFile kGeneratedFiles[] = {
    {Folder::kSource, always,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &w) {
       return BuildPorAsm(l, r, w.resources);
     }},
    {Folder::kSource, always,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildUtilAsm(l, r); }},
    {Folder::kSource, always,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &w) {
       return BuildDispAsm(l, r, w.mode_banner);
     }},
    {Folder::kSource, always,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildDefAsm(l, r); }},
    {Folder::kSource, always,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildBckHdAsm(l, r); }},
    {Folder::kSource, always,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildBanAsm(l, r); }},
    {Folder::kSource, with_password,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildPwDefAsm(l, r); }},
    {Folder::kSource, with_password,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildPwBanAsm(l, r); }},
    {Folder::kSource, with_password,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildPwSetAsm(l, r); }},
    {Folder::kSource, with_popup,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildPopupAsm(l, r); }},
    {Folder::kHeader, always,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &w) {
       return BuildVarsHeader(l, r, w.resources);
     }},
    {Folder::kHeader, always,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildModeHeader(l, r); }},
    {Folder::kSource, with_set_state,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildSetAsm(l, r); }},
    {Folder::kSource, with_set_state,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &w) {
       return BuildSetBannerAsm(l, r, w.set_banner);
     }},
    {Folder::kSource, without_set_state,
     [](WizardLines &l, ProjectRecord &r, const WizardAnswers &) { return BuildSetAsmStub(l, r); }},
};

// Accepts both kinds of separator: "C:\work/Demo" gives "Demo", and a location without a separator
// is returned whole.
std::string directory_name_of(const std::string &location) {
  size_t last = location.find_last_of("/\\");
  return last == std::string::npos ? location : location.substr(last + 1);
}

}  // namespace

// The password test must come first, since the popup flag it sets is read by the second test. With
// only password_support at 1, all three flags end at 1; in the reverse order include_set_state
// would stay 0. A second call changes nothing.
void ApplyStateRules(ProjectRecord &project) {
  if (project.password_support) project.include_popup = 1;
  if (project.include_popup) project.include_set_state = 1;
}

// Needs the forced flags and directory_name to be set already. The entry for set.asm is
// unconditional because either the full or the stub generator runs.
std::vector<std::string> GeneratingPageNames(const ProjectRecord &project) {
  const std::string a = wiz_lower(project.abbreviation);
  std::vector<std::string> names;
  for (const char *suffix : {"por.asm", "util.asm", "disp.asm", "def.asm", "bckhd.asm", "ban.asm",
                             ".h", "vars.h", "set.asm"})
    names.push_back(kGeneratingPrefix + a + suffix);
  if (project.include_set_state) names.push_back(kGeneratingPrefix + a + "setbn.asm");
  if (project.password_support)
    for (const char *suffix : {"pwdef.asm", "pwban.asm", "pwset.asm"})
      names.push_back(kGeneratingPrefix + a + suffix);
  if (project.include_popup) names.push_back(kGeneratingPrefix + a + "popup.asm");
  names.push_back(project.directory_name + ".scr");
  return names;
}

// Derived from the flags alone; neither the disk nor the outcome of any write is consulted.
std::vector<std::string> DonePageFiles(const ProjectRecord &project) {
  const std::string a = wiz_lower(project.abbreviation);
  const std::string src = project.location + "/src/" + a;
  const std::string h = project.location + "/h/" + a;
  std::vector<std::string> files;
  for (const char *suffix : {"por.asm", "util.asm", "disp.asm", "def.asm", "Bckhd.asm", "ban.asm"})
    files.push_back(src + suffix);
  files.push_back(h + ".h");
  files.push_back(h + "vars.h");
  files.push_back(src + "set.asm");
  if (project.include_set_state) files.push_back(src + "setbn.asm");
  if (project.password_support)
    for (const char *suffix : {"pwdef.asm", "pwban.asm", "pwset.asm"})
      files.push_back(src + suffix);
  if (project.include_popup) files.push_back(src + "popup.asm");
  files.push_back(project.location + "/build/" + project.directory_name + ".scr");
  return files;
}

GenerationResult RunGeneration(WizardAnswers answers, const std::string &program_dir,
                               const WizardPages &pages) {
  // The answers came in by value, so forced flags, directory name and file names change only this
  // run's copy. Generators get this record and the answers that contain it, and therefore see the
  // same changes through both.
  ProjectRecord &record = answers.project;
  // The abbreviation starts the file names, so a separator in it would redirect the paths. The
  // test stands before the folders are created, which keeps a refused run from touching the disk.
  if (record.abbreviation.find_first_of("/\\") != std::string::npos) {
    if (pages.message)
      pages.message(wiz_format(kMessageAbbreviationSeparator, record.abbreviation.c_str()));
    return GenerationResult::kRefused;
  }
  ApplyStateRules(record);
  InitDisplayCharTable();
  WizardLines lines;

  const std::string &location = record.location;
  const std::string source_dir = location + "/src";
  const std::string header_dir = location + "/h";
  const std::string build_dir = location + "/build";
  for (const std::string *dir : {&location, &source_dir, &header_dir, &build_dir})
    CreateDirectoryTree(*dir);
  // Must precede the Generating page and the script, which both use this name.
  record.directory_name = directory_name_of(location);

  if (pages.generating) pages.generating(GeneratingPageNames(record));

  // Two outcomes are tracked: all_written turns false at any failure and decides the result, while
  // last_written holds only the latest write. If the popup file fails but the set banner succeeds,
  // the script is still written and the run returns kIncomplete.
  bool all_written = true;
  int last_written = 0;
  for (const GeneratedFile &file : kGeneratedFiles) {
    if (!file.wanted(record)) continue;
    // Has to run before the path is put together, because it sets record.file_name.
    int count = file.generate(lines, record, answers);
    const std::string &dir = file.folder == Folder::kSource ? source_dir : header_dir;
    last_written = WriteLinesToFile(lines, dir + "/" + record.file_name, count, pages.message);
    if (!last_written) all_written = false;
  }
  if (!last_written) return GenerationResult::kIncomplete;

  WizardSettings settings = ReadBuilderSettings(program_dir, pages.message);
  int count = BuildProjectScriptLines(lines, record, settings);
  if (!WriteLinesToFile(lines, build_dir + "/" + record.file_name, count, pages.message))
    all_written = false;
  // Shown even when the script itself could not be written; the result then tells the difference.
  if (pages.done) pages.done(DonePageFiles(record));
  return all_written ? GenerationResult::kDone : GenerationResult::kIncomplete;
}
