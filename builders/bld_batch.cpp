// Build batch file and toolchain option files.
#include "bld_batch.h"

#include "bld_banner.h"

namespace {

// Writes the batch file that turns the generated sources into S-record files, and the option files
// its tool calls name. bld_build_bat puts the lines together in running order: change directory,
// delete old output, build the parts through build_step, delete temporaries. For a Dovel the
// common section comes before the states, because its equates are copied to comminc.h for them.
// The option files must lie in the build directory too, since the commands name them without a
// path.
const std::string kRemRule = "rem " + std::string(53, ';');

constexpr const char *kCleanUp[] = {"del *.sre", "del *.bin", "del *.lst", "del *.obj",
                                    "del *.out", "del *.err", "del *.lnl", "del *.cal",
                                    "del *.bak", "del *.ers", "del *.elk", "del *.elc"};
// The common part's maps and equates of an earlier build go too, so a common
// part that fails never lets the states assemble against its old addresses.
constexpr const char *kCleanUpEquates[] = {"del *.map", "del *.sy", "del *.equ", "del comminc.h"};
constexpr const char *kTemporaries[] = {"del *.out", "del *.sy", "del *.tmp", "del *.lnl",
                                        "del *.cal"};

struct OptionFile {
  const char *name;
  const char *line;
};

// These names are repeated in the -f options of build_step; change both together.
constexpr OptionFile kOptionFiles[] = {
    {"ascmd.cmd", kAssemblerOptions},
    {"lkcmd.cmd", kLinkerOptions},
    {"lccmd.cmd", kLocatorOptions},
};

// The title goes out as it is, so it must itself start with rem, or the interpreter would run it
// as a command.
void heading(const char *title, TextLines &out) {
  out.line(kRemRule);
  out.line(title);
  out.line(kRemRule);
}

// Each tool takes the file the one before it left: state0.asm, state0.obj, state0.out, then
// state0.sre, which CreateFile_CodeFile later packs.
void build_step(const std::string &tools, const std::string &part, TextLines &out) {
  out.line(tools + "/bin/pilg " + part + ".asm -fascmd.cmd");
  out.line(tools + "/bin/quib " + part + ".obj -o " + part + ".out -flkcmd.cmd");
  out.line(tools + "/bin/vorn " + part + ".out -o " + part + ".sre -flccmd.cmd");
}

}  // namespace

TextLines bld_build_bat(const BuilderWindow &w, int16_t MaxStateIndex) {
  const bool dovel = w.kind == BuilderKind::Dovel;
  const std::string tools = bld_trim(w.TextAssemblerDirectory);
  const std::string &kit = w.settings.BIN;
  const std::string build = bld_trim(w.TextBuildDirectory);
  TextLines out;
  out.line("@ECHO OFF");
  FileOutput_DovelBuilderHeader3(w, out);
  heading("rem ; Clean up dovel build directory", out);
  out.line();
  // The del lines have no path, so the change of directory must come first; /d changes the drive
  // as well.
  out.line("cd /d " + build);
  out.line();
  for (const char *line : kCleanUp) out.line(line);
  if (dovel) {
    for (const char *line : kCleanUpEquates) out.line(line);
    out.line();
    heading("rem ; Build Common Section", out);
    out.line();
    build_step(tools, "common", out);
    out.line(kit + "/bin/pradd common.map");
    out.line(kit + "/bin/sylbo common.sy");
    out.line("copy common.equ comminc.h");
    out.line();
    heading("rem ; Build State Handler Section", out);
    // MaxStateIndex is the last state, not a count: 2 builds state0, state1 and state2.
    for (int n = 0; n <= MaxStateIndex; ++n) {
      const std::string part = "state" + std::to_string(n);
      out.line();
      out.line("rem Build " + part + " Handler");
      build_step(tools, part, out);
      out.line();
    }
    out.line();
    heading("rem ; Build Parameter File", out);
    out.line();
    build_step(tools, "param", out);
    out.line();
  } else {
    out.line();
    heading("rem ; Build all Sections", out);
    out.line();
    // The same four names stand in create_periodic_scripts and kPeriodicSections and must agree
    // with them.
    for (const char *part : {"second", "minute", "hour", "daily"}) {
      out.line(std::string("rem Build ") + part + " Handler");
      build_step(tools, part, out);
      out.line();
    }
  }
  out.line();
  heading("rem ; Delete temporary files", out);
  out.line();
  for (const char *line : kTemporaries) out.line(line);
  return out;
}

bool FileCreate_COMMANDSCRIPT(const BuilderWindow &w, std::string &message) {
  const std::string build = bld_trim(w.TextBuildDirectory);
  for (const OptionFile &file : kOptionFiles) {
    TextLines out;
    out.line(file.line);
    if (!bld_write_generated(bld_join(build, file.name), out, message)) return false;
  }
  return true;
}

bool FileCreate_BUILD_BAT(const BuilderWindow &w, int16_t MaxStateIndex, std::string &message) {
  return bld_write_generated(bld_join(bld_trim(w.TextBuildDirectory), "build.bat"),
                             bld_build_bat(w, MaxStateIndex), message);
}
