// Comment banners and INCLUDE lists.
#include "bld_banner.h"

#include <string>

// Appends ready-made blocks of lines to a TextLines that the caller owns: a comment banner, the
// INCLUDE lines of the kit's headers and those of one source group. The two banner functions
// differ just in the prefix they pass on, and the group functions find a group in w.tree and leave
// the lines to group_lines. This table must hold exactly kStandardHeaderCount names: fewer would
// leave null pointers, which the loop in FileOutput_IncludeFiles would add to a string.
const char *const kStandardHeaders[kStandardHeaderCount] = {
    "MODEL.H",    "HW88349.H", "HWI2CEE.H",  "HWBOND.H",   "HWKBD.H",    "HWMACRO.H",
    "HWMAIN.H",   "HWRESET.H", "HWVARS.H",   "HWSERMAC.H", "CORE.H",     "COREMAC.H",
    "CORESVMC.H", "COMM.H",    "LCD.H",      "LCDMACRO.H", "LCDRAM.H",   "DB.H",
    "DBMACRO.H",  "AUD.H",     "AUDMAC.H",   "UTLMATH.H",  "UTLMTHMC.H", "UTLEDT.H",
    "UTLEDTMC.H", "UTLDSP.H",  "UTLDEF.H",   "UTLDSPMC.H", "UTLACCMC.H", "UTLMSC.H",
    "UTLMSCMC.H", "UTLVARS.H", "UTILVARS.H", "KRES.H",     "KRESMAC.H",  "KSTP.H",
    "KSTPMAC.H",  "KSYN.H",    "KSYNMAC.H",  "KTMR.H",     "KTMRMAC.H",  "KTOD.H",
    "KTODMAC.H",  "KTZC.H",    "KTZCMAC.H",  "KBCK.H",     "KBCKMAC.H",  "USG.H",
    "USGVARS.H",  "USGMAC.H",  "TOD.H",      "TODVARS.H",  "ADD_HDR.H",  "ADD_MAC.H",
};

namespace {

void banner(const BuilderWindow &w, std::string_view prefix, TextLines &out) {
  const bool dovel = w.kind == BuilderKind::Dovel;
  const std::string p(prefix);
  const std::string stars = p + " " + std::string(68, '*');
  out.line();
  out.line(stars);
  out.line(p + " *");
  out.line(p + " * " + (dovel ? "K470 DOVEL BUILDER" : "K470 PERIODIC TASK BUILDER"));
  out.line(p + " * July 2002");
  out.line(p + " *");
  out.line(p + " * " + (dovel ? "Dovel: " : "Periodic Task: ") + bld_trim(w.TextApplicationName));
  out.line(p + " *");
  out.line(stars);
  out.line();
}

void group_lines(const SourceGroup *g, TextLines &out) {
  if (!g) return;
  // The file is written as the tree holds it, trimmed but without a directory in front, unlike the
  // standard headers.
  for (const std::string &file : g->files) out.line("    INCLUDE '" + bld_trim(file) + "'");
}

}  // namespace

void FileOutput_DovelBuilderHeader(const BuilderWindow &w, TextLines &out) { banner(w, ";", out); }

void FileOutput_DovelBuilderHeader3(const BuilderWindow &w, TextLines &out) {
  banner(w, "REM", out);
}

void FileOutput_IncludeFiles(const BuilderWindow &w, TextLines &out) {
  const std::string dir = bld_trim(w.TextIncludeDirectory);
  out.line();
  for (const char *header : kStandardHeaders) out.line("    INCLUDE '" + dir + "/" + header + "'");
}

void FileOutput_DovelHeaderFiles(const BuilderWindow &w, TextLines &out) {
  group_lines(bld_tree_group_by_key(w.tree, "header"), out);
}

void FileOutput_DovelBackgroundFiles(const BuilderWindow &w, TextLines &out) {
  group_lines(bld_tree_group_by_key(w.tree, "background"), out);
}

void FileOutput_DovelCommonFiles(const BuilderWindow &w, TextLines &out) {
  group_lines(bld_tree_group_by_key(w.tree, "common"), out);
}

void FileOutput_DovelStateFiles(const BuilderWindow &w, int StateIndex, TextLines &out) {
  // StateIndex goes to the tree as it is, so the caller passes the group's index, with
  // kStateZeroIndex already added, and not the state's number.
  group_lines(bld_tree_group(w.tree, StateIndex), out);
}
