// The software-part proposal.
#include "loc_propose.h"

#include <cstring>
#include <string>

#include "eel_load_module.h"
#include "eel_mapping.h"
#include "eel_memory.h"
#include "eel_section.h"
#include "i3e_cnv.h"
#include "loc_memory.h"
#include "loc_state.h"
#include "ptrvec.h"

namespace {

// Writes the software part as nested text: load modules first, then a layout of spaces, blocks,
// clusters, amodes and section lines. loc_propose finds the clusters of each mapping and hands
// them to loc_propose_cluster, which groups their sections by amode and passes most of them on to
// loc_propose_section. Space and block headers and opening braces are held back until something
// goes under them, so flags such as amode_lines travel down and decide whether an entry ends in a
// brace or a semicolon. This bit in a cluster record's written field marks a cluster already
// proposed; nothing here clears it.
constexpr uint32_t kProposalWritten = 2;

FILE *stream() {
  FILE *out = loc_settings().proposal_stream;
  return out ? out : stdout;
}

// A missing expression or one without a given number yields 0, so its address is printed as 0x0.
uint64_t number_of(const EXPR_N *n) { return n && eel_number_given(*n) ? i3e_num_get(n) : 0; }

// Attribute letters in the proposal's order; the read-only bit is written
// as 'R', the letter the description reader takes.
struct AttributeLetter {
  uint16_t bit;
  char letter;
};
constexpr AttributeLetter kLetters[] = {{0x01, 'w'}, {0x02, 'R'}, {0x08, 'b'}, {0x10, 'x'},
                                        {0x20, 'g'}, {0x40, 'i'}, {0x80, 'f'}};

}  // namespace

void loc_propose_attributes(uint16_t a, const char *indent) {
  // Bit 0x04 has no letter in the table, so a mask of 0 or of 0x04 alone writes no line. A mask of
  // 0x13 gives "attribute wRx;".
  if ((a & ~0x04) == 0) return;
  FILE *out = stream();
  std::fprintf(out, "%sattribute ", indent);
  for (const AttributeLetter &l : kLetters)
    if (a & l.bit) std::fputc(l.letter, out);
  std::fputs(";\n", out);
}

// Expects the amode's brace to be open already. The stack flag is tested before the heap flag, so
// a section with both is written as a stack.
int loc_propose_reserve(LocSection *s, const char *indent, FILE *out) {
  std::string keyword;
  if (s->flags & LOC_SF_STACK)
    keyword = "stack";
  else if (s->flags & LOC_SF_HEAP)
    keyword = "heap";
  else
    keyword = std::string("reserved label=") + (s->name ? s->name : "");
  uint32_t length = 0;
  int kind = s->rule ? eel_rule_reserve_length(s->rule, &length) : 0;
  // For kind 2 the length comes from the rule and is written as a lower bound, or left out when 0.
  // Otherwise a section that can't be extended gets its exact length, and an extensible one gets
  // none.
  if (kind == 2) {
    if (length)
      std::fprintf(out, "%s\t\t%s length>0x%lx;\n", indent, keyword.c_str(),
                   static_cast<unsigned long>(length));
    else
      std::fprintf(out, "%s\t\t%s;\n", indent, keyword.c_str());
  } else if (!(s->flags & LOC_SF_EXTENSIBLE)) {
    std::fprintf(out, "%s\t\t%s length=0x%lx;\n", indent, keyword.c_str(),
                 static_cast<unsigned long>(s->length));
  } else {
    std::fprintf(out, "%s\t\t%s;\n", indent, keyword.c_str());
  }
  return 1;
}

int loc_propose_section(LocSection *s, bool *amode_lines, const char *indent, FILE *out) {
  // Opens the brace just before the first line under the amode. A section that returns 0 leaves it
  // closed, so the amode can still end in a plain semicolon.
  auto open = [&]() {
    if (!*amode_lines) std::fputs(" {\n", out);
    *amode_lines = true;
  };
  // This test comes before the absolute and zero-length one, so a section with a class 3 rule gets
  // its fixed address line even when it is absolute or empty.
  if (s->rule && eel_rule_class(s->rule) == 3) {
    open();
    std::fprintf(out, "%s\t\tfixed addr = 0x%lx;\n", indent,
                 static_cast<unsigned long>(number_of(eel_rule_address(s->rule))));
    return 1;
  }
  // Empty stacks, heaps and reserved sections are dropped here too, before their own branch is
  // reached.
  if ((s->flags & LOC_SF_ABSOLUTE) || s->length == 0) return 0;
  if (s->flags & (LOC_SF_STACK | LOC_SF_HEAP | LOC_SF_RESERVED)) {
    open();
    return loc_propose_reserve(s, indent, out);
  }
  if (s->flags & LOC_SF_COPY_TABLE) {
    open();
    std::fprintf(out, "%s\t\ttable;\n", indent);
    return 1;
  }
  open();
  const char *name = s->name ? s->name : "";
  // Lines up the length comments: a 3-letter name is followed by 17 blanks. The clamp to 0 below
  // matters because printf takes a negative width as left-justified padding, which would add
  // blanks after a long name.
  int pad = 20 - static_cast<int>(std::strlen(name));
  std::fprintf(out, "%s\t\t%s %s;%*s\t//Length: 0x%lx\n", indent,
               (s->flags & LOC_SF_ROM_COPY) ? "copy   " : "section", name, pad > 0 ? pad : 0, "",
               static_cast<unsigned long>(s->length));
  return 1;
}

void loc_propose_cluster(EelCluster *cluster, const char *indent) {
  FILE *out = stream();
  std::fprintf(out, "%scluster %s", indent, eel_cluster_name(cluster));
  LocCluster *record = loc_cluster_record(cluster);
  bool counted = false;
  const EelAmode *current = nullptr;
  bool amode_lines = false;
  std::string inner = std::string(indent) + "\t";
  // Ends the amode entry in progress and does nothing before the first one. It reads current and
  // amode_lines, so it must run before either is changed for the next amode.
  auto close_amode = [&]() {
    if (!current) return;
    if (amode_lines)
      std::fprintf(out, "%s\t}\n", indent);
    else
      std::fputs(";\n", out);
  };
  for (int i = 0; record && i < ptrvec_count(record->sections); ++i) {
    auto *s = static_cast<LocSection *>(ptrvec_get(record->sections, i));
    if (!s || !s->rule) continue;
    int kind = eel_rule_class(s->rule);
    if (kind != 1 && kind != 3 && kind != 4) continue;
    if (!counted) {
      std::fputs(" {\n", out);
      loc_propose_attributes(eel_cluster_attributes(cluster), inner.c_str());
      counted = true;
    }
    const EelAmode *amode = eel_rule_amode(s->rule);
    // Sections keep the record's order and are not sorted, so amodes A, A, B, A give three
    // entries, with A written twice.
    if (amode != current || !current) {
      close_amode();
      std::fprintf(out, "%s\tamode %s", indent, amode ? eel_amode_name(amode) : "");
      current = amode;
      amode_lines = false;
    }
    if (kind == 4) {
      if (!amode_lines) std::fputs(" {\n", out);
      amode_lines = true;
      std::fprintf(out, "%s\t\treserved addr=0x%lx leng=0x%lx;\n", indent,
                   static_cast<unsigned long>(number_of(eel_rule_address(s->rule))),
                   static_cast<unsigned long>(s->length));
    } else {
      loc_propose_section(s, &amode_lines, indent, out);
    }
  }
  close_amode();
  // With no section of class 1, 3 or 4 the brace was never opened, and the cluster is closed as a
  // bare name with a semicolon.
  if (counted)
    std::fprintf(out, "%s}\n", indent);
  else
    std::fputs(";\n", out);
}

void loc_propose() {
  FILE *out = stream();
  std::fputs("// Suggested software part:\n\n", out);
  std::fputs("software {\n\n", out);
  bool any = false;
  for (EelLoadModule *m = eel_first_load_module(); m; m = eel_load_module_next(m)) {
    if (eel_load_module_flags(m) & EEL_MODULE_ADDED) continue;
    const char *name = eel_load_module_name(m);
    if (!name || !*name) continue;
    std::fprintf(out, "\tload_mod %s\t", name);
    std::fprintf(out, "start = %s;\n", eel_load_module_start(m));
    any = true;
  }
  // When every module was skipped as added or nameless, one load_mod without a name is written,
  // falling back to the start label from the settings.
  if (!any) {
    std::fputs("\tload_mod\t", out);
    const char *start = eel_load_module_start(nullptr);
    std::fprintf(out, "start = %s;\n", start ? start : loc_settings().start_label);
  }
  std::fputs("\n\tlayout {\n", out);
  for (EelSpace *space = eel_first_space(); space; space = eel_space_next(space)) {
    bool space_open = false;
    for (EelMapping *m = eel_space_mappings(space); m; m = eel_map_next(m)) {
      std::string block = eel_map_block_name(m) ? eel_map_block_name(m) : "";
      if (block.size() > 79) block.resize(79);
      EXPR_N start = *eel_map_start(m);
      EelCluster *first = nullptr;
      // Looks for the first cluster whose own mapping has this block name and an equal start; a
      // mapping without one adds nothing to the layout.
      for (EelCluster *c = eel_first_cluster(); c && !first; c = eel_block_cluster_next(c)) {
        EelMapping *memory = eel_cluster_mappings(c);
        const char *name = eel_map_block_name(memory);
        if (memory && name && block == name && eel_equal(*eel_map_start(memory), start)) first = c;
      }
      if (!first) continue;
      EelMapping *memory = eel_cluster_mappings(first);
      bool block_open = false;
      for (EelCluster *c = first; c; c = eel_cluster_next(c)) {
        if (eel_cluster_mappings(c) != memory) continue;
        LocCluster *record = loc_cluster_record(c);
        // Tested before the headers are written, so a mapping whose clusters were all proposed
        // earlier leaves no empty space or block behind.
        if (!record || (record->written & kProposalWritten)) continue;
        record->written |= kProposalWritten;
        if (!space_open) {
          std::fprintf(out, "\t\tspace %s {\n", eel_space_name(space));
          space_open = true;
        }
        if (!block_open) {
          std::fprintf(out, "\t\t\tblock %s {\n", block.c_str());
          block_open = true;
        }
        loc_propose_cluster(c, "\t\t\t\t");
      }
      if (block_open) std::fputs("\t\t\t}\n", out);
    }
    if (space_open) std::fputs("\t\t}\n", out);
  }
  std::fputs("\t}\n", out);
  std::fputs("}\n\n", out);
}
