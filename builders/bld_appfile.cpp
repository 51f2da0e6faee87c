// Application file, task file and description text.
#include "bld_appfile.h"

#include "bld_image.h"

namespace {

// Builds two texts from the window's boxes and writes them into the build directory: the key=value
// application or task file, and a description text with places left for the user to fill in. Both
// name the images through bld_image_name, as the code that writes the images does, so the names
// agree. The two writing functions hand the finished lines to bld_write_generated and pass on its
// result. bld_create_build_scripts writes the Dovel application file, while bld_create_application
// writes the periodic task file and the description of either kind.
std::string version_part(const BuilderWindow &w) {
  return bld_last_three(bld_trim(w.TextVersionRequired));
}

// One line of the description's file list: the name padded or cut to 25
// characters, upper-cased, then what the file is.
void file_line(const std::string &name, const char *what, TextLines &out) {
  std::string cell = bld_upper(name);
  // Padding lines up the second column: TIMER_CODE_005.BIN has 18 characters and gets 7 spaces. A
  // name of 25 characters or more runs straight into the text that follows.
  cell.resize(25, ' ');
  out.line(" " + cell + what);
}

}  // namespace

// bld_downloader_command passes this same path to the downloader, so the file is written and
// looked up under one name.
std::string bld_app_path(const BuilderWindow &w) {
  const char *ext = w.kind == BuilderKind::Dovel ? ".app" : ".tsk";
  return bld_join(bld_trim(w.TextBuildDirectory), bld_trim(w.TextFolderName) + ext);
}

TextLines bld_app_file(const BuilderWindow &w) {
  TextLines out;
  if (w.kind == BuilderKind::Dovel) {
    out.line("[Dovel]");
    out.line("Name=" + bld_trim(w.TextApplicationName));
    out.line("Description=" + bld_trim(w.TextDescription));
    out.line("Line1=" + bld_trim(w.TextBannerLine1));
    out.line("Line2=" + bld_trim(w.TextBannerLine2));
    out.line("Version Required=" + version_part(w));
    out.line("PAR=" + bld_image_name(w, "_par_"));
    out.line("CODE=" + bld_image_name(w, "_code_"));
    // The key is written even without a database, with nothing after the equals sign;
    // std::string() gives both branches one type.
    out.line("DB=" + (w.CheckDatabaseSupport ? bld_image_name(w, "_dbase_") : std::string()));
    out.line(std::string("Password Support=") + (w.CheckPasswordSupport ? "YES" : ""));
    out.line("App Interface=" + bld_trim(w.TextPCInterface));
  } else {
    out.line("[Periodic Task]");
    out.line("Name=" + bld_trim(w.TextApplicationName));
    out.line("Description=" + bld_trim(w.TextDescription));
    out.line("Version Required=" + version_part(w));
    out.line("CODE=" + bld_image_name(w, "_code_"));
    out.line("App Interface=" + bld_trim(w.TextPCInterface));
  }
  return out;
}

// The file list follows the same choices as bld_app_file: no parameter image for a periodic task,
// and a database line only when CheckDatabaseSupport is set.
TextLines bld_description_text(const BuilderWindow &w) {
  const bool dovel = w.kind == BuilderKind::Dovel;
  const std::string folder = bld_trim(w.TextFolderName);
  const std::string pc = bld_trim(w.TextPCInterface);
  TextLines out;
  out.line((dovel ? "Dovel: " : "Periodic Task: ") + bld_upper(bld_trim(w.TextApplicationName)));
  out.line(std::string(80, '='));
  out.line();
  out.line("Description:");
  out.line("------------");
  out.line();
  out.line("  " + bld_trim(w.TextDescription));
  out.line();
  if (dovel) {
    const char *const usage[] = {" << dovel overview >>",
                                 "",
                                 "",
                                 "Usage:",
                                 "------",
                                 "",
                                 " Default State:",
                                 " --------------",
                                 "",
                                 " << default state overview >>",
                                 "",
                                 "  Switches:",
                                 "",
                                 "   MODE        - ",
                                 "   START/SPLIT - ",
                                 "   STOP/RESET  - ",
                                 "   CROWN-SET   - ",
                                 "",
                                 "",
                                 " Set State:",
                                 " ----------",
                                 "",
                                 " << set  state overview >>",
                                 "",
                                 "  Switches:",
                                 "",
                                 "   MODE         - ",
                                 "   STOP/RESET   - ",
                                 "   CROWN-CW/CCW - ",
                                 "   CROWN-HOME   - ",
                                 "  ",
                                 ""};
    for (const char *line : usage) out.line(line);
  } else {
    out.line(" << Periodic Task overview >>");
    out.line();
    out.line();
  }
  out.line("Files:");
  out.line("------");
  out.line();
  // file_line upper-cases the names, so the list shows TIMER.APP even when the folder name was
  // typed in lower case.
  file_line(folder + (dovel ? ".app" : ".tsk"), "- application info", out);
  file_line(folder + ".txt", "- application description (this file)", out);
  if (dovel)
    file_line(bld_image_name(w, "_par_"), "- application initialization parameter list", out);
  file_line(bld_image_name(w, "_code_"), "- application code", out);
  if (dovel && w.CheckDatabaseSupport)
    file_line(bld_image_name(w, "_dbase_"), "- database file", out);
  // An empty box would give a line with a blank name, so it is left out here, though bld_app_file
  // still writes its App Interface key.
  if (!pc.empty()) file_line(pc, "- PC Interface", out);
  out.line();
  out.line();
  return out;
}

bool FileCreate_APP(const BuilderWindow &w, std::string &message) {
  return bld_write_generated(bld_app_path(w), bld_app_file(w), message);
}

bool CreateFile_DescriptionFile(const BuilderWindow &w, std::string &message) {
  return bld_write_generated(
      bld_join(bld_trim(w.TextBuildDirectory), bld_trim(w.TextFolderName) + ".txt"),
      bld_description_text(w), message);
}
