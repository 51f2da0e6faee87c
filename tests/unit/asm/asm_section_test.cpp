// Sections, their contents' writer, the data directives' value lists and the
// passes over all sections (origins, page checks, group names, summary).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm_convert.h"
#include "asm_data.h"
#include "asm_directive.h"
#include "asm_expression.h"
#include "asm_expression_fixture.h"
#include "asm_items.h"
#include "asm_parse.h"
#include "asm_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "list.h"
#include "mmi.h"

namespace {

class SectionTest : public AsmPlaceholderTest {
 protected:
  // A DirArg list of the given elements.
  struct Arg {
    int kind;
    std::string text;
    long number;
  };
  static List *args(std::initializer_list<Arg> items) {
    List *l = nullptr;
    for (const Arg &a : items) {
      switch (a.kind) {
        case DIRARG_IDENT:
        case DIRARG_STRING:
          dirarg_add(&l, a.kind, strbuf_from_cstr(a.text.c_str()));
          break;
        case DIRARG_EXPR:
          dirarg_add(&l, a.kind, expr_new_number(int32_t(a.number)));
          break;
        default:
          dirarg_add(&l, a.kind, reinterpret_cast<void *>(static_cast<intptr_t>(a.number)));
          break;
      }
    }
    return l;
  }
  static Arg s(const char *t) { return {DIRARG_STRING, t, 0}; }
  static Arg id(const char *t) { return {DIRARG_IDENT, t, 0}; }
  static Arg n(long v) { return {DIRARG_INT, "", v}; }
  static Arg e(long v) { return {DIRARG_EXPR, "", v}; }
  static Arg comma() { return {DIRARG_TOKEN, "", ','}; }

  // DEFSECT with the name and attributes (the comma after the name included).
  int defsect(const char *name, std::initializer_list<Arg> attrs, EXPR_N *at = nullptr) {
    List *l = args({s(name), comma()});
    for (const Arg &a : attrs) {
      List *one = args({a});
      DirArg *d = static_cast<DirArg *>(list_first(one, nullptr));
      list_remove(one, d);
      list_free(one);
      list_insert(l, 1, d, nullptr);
    }
    EXPR_N *at_expr = at;
    sect_defsect(l, at ? &at_expr : nullptr);
    EXPECT_EQ(at_expr, nullptr);
    return i3e_section_index(name);
  }

  // The attribute letters of a section, as the library turns them back into words.
  static uint16_t attr1(int index) { return sect_at(index)->rec.attr1; }
  static uint16_t attr2(int index) { return sect_at(index)->rec.attr2; }
};

TEST_F(SectionTest, PlaceholderAndActivation) {
  EXPECT_EQ(sect_by_index(-1), placeholder);
  EXPECT_EQ(sect_by_index(0), nullptr);
  EXPECT_EQ(placeholder->rec.index, SECT_PLACEHOLDER);
  EXPECT_EQ(placeholder->walk_location, -1);
  EXPECT_EQ(placeholder->id, -1);
  EXPECT_FALSE(sect_is_active(&ctx));

  // The first content activates the default section " P" with "CINXY1", once.
  sect_ensure_active(&ctx, ctx.diag, nullptr, 1);
  sect_ensure_active(&ctx, ctx.diag, nullptr, 2);
  EXPECT_TRUE(sect_is_active(&ctx));
  int p = i3e_section_index(" P");
  ASSERT_GT(p, 0);
  EXPECT_EQ(ctx.section_index, p);
  EXPECT_EQ(attr1(p), I3E_SA1_I | I3E_SA1_X | I3E_SA1_Z);
  EXPECT_EQ(attr2(p), I3E_SA2_C);
  EXPECT_EQ(sect_at(p)->rec.mau_bits, 8);
  // P, S and R exist; P starts at 0.
  EXPECT_NE(i3e_var_find('S', p), nullptr);
  EXPECT_NE(i3e_var_find('R', p), nullptr);
  EXPECT_TRUE(expr_is_number(sect_var_value(int16_t(p), 'P')));
  EXPECT_EQ(messages(),
            "pilg W105: \"t.asm\" line 1 : section activation expected, use section activation "
            "directive\n");

  // Under -generated it is error 292.
  ctx.section_index = SECT_PLACEHOLDER;
  ctx.check_flags |= ASM_CHK_GENERATED;
  sect_ensure_active(&ctx, ctx.diag, nullptr, 1);
  EXPECT_EQ(messages(), "pilg E292: \"t.asm\" line 1 : no section activation found yet\n");
}

TEST_F(SectionTest, DefsectRecordsItsAttributes) {
  int a = defsect("a", {id("DATA"), id("FIT"), n(0x100), id("MAX")}, num(0x1C0));
  ASSERT_GT(a, 0);
  SectionRecord *s = sect_at(a);
  EXPECT_EQ(s->flags & (SECT_ABSOLUTE | SECT_MAX | SECT_DEFSECT),
            SECT_ABSOLUTE | SECT_MAX | SECT_DEFSECT);
  EXPECT_EQ(s->fit_size, 0x100u);
  EXPECT_EQ(s->rec.page_size, 0x100u);
  EXPECT_EQ(s->data, 1u);
  // M and F for MAX; W for DATA; A and S with AT (no C); Y2 from the target.
  EXPECT_EQ(attr1(a), I3E_SA1_W | I3E_SA1_A | I3E_SA1_F);
  EXPECT_EQ(attr2(a), I3E_SA2_M | I3E_SA2_S);
  EXPECT_EQ(s->rec.page, 2);
  // L holds the origin, R refers to L.
  EXPECT_TRUE(expr_is_number(sect_var_value(int16_t(a), 'L')));
  EXPECT_EQ(sect_var_value(int16_t(a), 'R')->kind, EXPR_VAR0 + ('L' & 31));

  // CLEAR and NOCLEAR cancel each other: neither B nor F.
  int c = defsect("c", {id("DATA"), id("clear"), id("noclear")});
  EXPECT_EQ(attr1(c) & (I3E_SA1_B | I3E_SA1_F), 0);
  EXPECT_EQ(attr2(c), I3E_SA2_C);
  EXPECT_EQ(
      messages(),
      "pilg W106: (no file) (commandline) : conflicting attributes specified \"CLEAR/NOCLEAR\"\n");

  // A second definition keeps the first one.
  EXPECT_EQ(defsect("a", {id("CODE")}), a);
  EXPECT_EQ(attr1(a) & I3E_SA1_X, 0);
  EXPECT_EQ(messages(), "pilg E235: (no file) (commandline) : redefinition of section\n");
}

TEST_F(SectionTest, ActivationSwitchesAndResets) {
  int m = defsect("m", {id("DATA"), id("MAX")});
  int c = defsect("c", {id("CODE")});
  sect_activate(args({s("m")}));
  EXPECT_EQ(ctx.section_index, m);
  // The switch put a line item into m; a RESET a reset item.
  sect_activate(args({s("m"), id("Reset")}));
  ItemEntry *first = sect_at(m)->items.first;
  EXPECT_EQ(item_kind(&first[1]), ITEM_LINE);
  EXPECT_EQ(item_kind(&first[2]), ITEM_RESET);
  // RESET of a section without MAX is warning 119 and adds nothing.
  sect_activate(args({s("c"), id("RESET")}));
  EXPECT_EQ(ctx.section_index, c);
  EXPECT_EQ(item_kind(&sect_at(c)->items.first[2]), ITEM_EMPTY);
  sect_activate(args({s("c"), id("again")}));
  sect_activate(args({s("nosuch")}));
  sect_activate(args({}));
  EXPECT_EQ(
      messages(),
      "pilg W119: (no file) (commandline) : \"c\" section has not the MAX attribute; ignoring "
      "RESET\n"
      "pilg E212: (no file) (commandline) : syntax error: expected RESET\n"
      "pilg E223: (no file) (commandline) : unknown section \"nosuch\"\n"
      "pilg E212: (no file) (commandline) : syntax error: expected string with section name\n");
}

TEST_F(SectionTest, PageChecks) {
  // 80h bytes at 1C0h cross the 100h page; at 100h they fit.
  int a = defsect("a", {id("DATA"), id("FIT"), n(0x100)}, num(0x1C0));
  int b = defsect("b", {id("DATA"), id("FIT"), n(0x100)}, num(0x100));
  int r = defsect("r", {id("DATA"), id("FIT"), n(0x10)});
  sect_at(a)->items.size = range_make(0x80, 0x80);
  sect_at(b)->items.size = range_make(0x80, 0x80);
  sect_at(r)->items.size = range_make(0x11, 0x11);
  sect_eval_orgs(ctx.diag);
  sect_check_pages(&ctx);
  EXPECT_EQ(messages(),
            "pilg E300: (no file) (assembling) : section 'a': page boundary crossed\n"
            "pilg E300: (no file) (assembling) : section 'r': size exceeds page size\n");
  sect_at(r)->items.size = range_make(0x10, 0x10);
  sect_check_pages(&ctx);
  EXPECT_EQ(messages(), "pilg E300: (no file) (assembling) : section 'a': page boundary crossed\n");
}

TEST_F(SectionTest, OriginsThatDoNotEvaluate) {
  i3e_push_variable('X', 40);
  EXPR_N *unknown = i3e_pop();
  defsect("u", {id("DATA")}, unknown);
  sect_eval_orgs(ctx.diag);
  std::string m = messages();
  EXPECT_NE(
      m.find("pilg E248: (no file) (assembling) : cannot evaluate origin expression of org \"u: "),
      std::string::npos)
      << m;
}

TEST_F(SectionTest, GroupNames) {
  int j = defsect("x@y", {id("DATA"), id("JOIN")});
  int js = defsect("base", {id("DATA"), id("JOIN"), s("grp")});
  int o = defsect("pool@b", {id("DATA"), id("OVERLAY")});
  int op = defsect("b2", {id("DATA"), id("OVERLAY"), s("pl")});
  int oj = defsect("p@g@b", {id("DATA"), id("OVERLAY"), id("JOIN")});
  int blank = defsect(" q@g", {id("DATA"), id("JOIN")});
  EXPECT_EQ(messages(), "");
  EXPECT_NE(attr1(j) & I3E_SA1_J, 0);
  sect_build_group_names();
  EXPECT_STREQ(sect_at(j)->rec.name, "x@y");
  EXPECT_STREQ(sect_at(js)->rec.name, "base@grp");
  EXPECT_STREQ(sect_at(o)->rec.name, "pool@b");
  EXPECT_STREQ(sect_at(op)->rec.name, "pl@b2");
  EXPECT_STREQ(sect_at(oj)->rec.name, "p@g@b");
  EXPECT_STREQ(sect_at(blank)->rec.name, "@g");
}

TEST_F(SectionTest, Summary) {
  int a = defsect("abs", {id("CODE")}, num(0x1234));
  int r = defsect("rel", {id("DATA")});
  sect_at(a)->items.size = range_make(0x10, 0x12);
  sect_at(a)->cycles = 7;
  sect_at(r)->items.size = range_make(3, 3);
  FILE *f = std::tmpfile();
  sect_print_summary(&target, f);
  std::rewind(f);
  std::string out;
  for (int ch; (ch = std::fgetc(f)) != EOF;) out += static_cast<char>(ch);
  std::fclose(f);
  std::string want = "Section summary:\n\n NR ADDR   SIZE CYCLE NAME\n  1 ";
  want += target.listing.format_address(0x1234);
  want += " 0010     7 abs\n  2        0003     0 rel\n";
  EXPECT_EQ(out, want);
}

TEST_F(SectionTest, ValueLists) {
  auto values = [](List *l) {
    std::vector<uint32_t> v;
    ListCursor c{};
    for (void *d = list_first(l, &c); d; d = list_next(&c, 1))
      v.push_back(i3e_num_to_u32(static_cast<EXPR_N *>(d)));
    list_cursor_release(&c);
    return v;
  };
  auto run = [&](List *a, int terminator) {
    List *l = items_value_list(a, terminator);
    std::vector<uint32_t> v = values(l);
    dirarg_free_list(a);
    CtlArg *holder = ctlarg_new();
    holder->kind = 4;
    holder->word[0] = reinterpret_cast<intptr_t>(l);
    ctlarg_free(holder);
    return v;
  };
  using V = std::vector<uint32_t>;
  EXPECT_EQ(run(args({e(1), comma(), comma(), e(2)}), 0), (V{1, 0, 2}));
  EXPECT_EQ(run(args({e(1), comma(), e(2), comma()}), 0), (V{1, 2, 0}));
  EXPECT_EQ(run(args({comma(), e(1)}), 0), (V{0, 1}));
  EXPECT_EQ(run(args({e(7), comma()}), 1), (V{7, 0}));
  EXPECT_EQ(run(args({e(7)}), 1), (V{7, 0}));
  EXPECT_EQ(items_value_list(nullptr, 1), nullptr);
}

TEST_F(SectionTest, AlignRaisesTheAlignmentOfRelocatableSections) {
  int r = defsect("r", {id("CODE")});
  int a = defsect("a", {id("CODE")}, num(0));
  sect_activate(args({s("r")}));
  EXPR_N *e = num(4);
  dir_align(&e);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(sect_at(r)->rec.alignment, 4u);
  e = num(2);
  dir_align(&e);
  EXPECT_EQ(sect_at(r)->rec.alignment, 4u);
  sect_activate(args({s("a")}));
  uint32_t before = sect_at(a)->rec.alignment;
  e = num(16);
  dir_align(&e);
  EXPECT_EQ(sect_at(a)->rec.alignment, before);
  // The items carry the code flag of the X attribute.
  ItemEntry *it = &sect_at(r)->items.first[2];
  ASSERT_EQ(item_kind(it), ITEM_DIRECTIVE);
  EXPECT_EQ(reinterpret_cast<CtlArg *>(it->payload)->kind, 11);
  EXPECT_EQ(reinterpret_cast<CtlArg *>(it->payload)->word[2], 1);
}

// The section and running line of every item a flow hands out, to its end.
std::vector<std::pair<int, int>> flow_items(SectionFlow *flow) {
  std::vector<std::pair<int, int>> seen;
  int16_t index = 0;
  ItemWalker *w = nullptr;
  while (sect_flow_next(flow, &index, &w, 1) == 0) seen.emplace_back(index, items_walk_line(w));
  return seen;
}

TEST_F(SectionTest, FlowWalkersMergeSectionsByLine) {
  int a = defsect("a", {id("DATA")});
  int b = defsect("b", {id("DATA")});
  int empty = defsect("e", {id("DATA")});
  (void)empty;
  // Items: the placeholder at line 1, a at 2 and 5, b at 3, 4 and 6.
  sect_add_item(-1, 1, 0, ITEM_FILE_END, 0);
  sect_add_item(a, 2, 0, ITEM_FILE_END, 0);
  sect_add_item(b, 3, 0, ITEM_FILE_END, 0);
  sect_add_item(b, 4, 0, ITEM_FILE_END, 0);
  sect_add_item(a, 5, 0, ITEM_FILE_END, 0);
  sect_add_item(b, 6, 0, ITEM_FILE_END, 0);
  SectionFlow *flow = sect_flow_open(-1, i3e_section_count(), 1);
  ASSERT_NE(flow, nullptr);
  std::vector<std::pair<int, int>> seen = flow_items(flow);
  int16_t index = 0;
  ItemWalker *w = nullptr;
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(seen, (P{{-1, 1}, {a, 2}, {b, 3}, {b, 4}, {a, 5}, {b, 6}}));
  EXPECT_EQ(sect_at(a)->walker, nullptr);
  EXPECT_EQ(sect_at(a)->walk_location, 0);
  EXPECT_EQ(sect_flow_close(flow), 0);
  EXPECT_EQ(sect_flow_close(nullptr), -1);
  // A set closed early frees every walker.
  flow = sect_flow_open(-1, i3e_section_count(), 1);
  ASSERT_EQ(sect_flow_next(flow, &index, &w, 1), 0);
  EXPECT_NE(sect_at(b)->walker, nullptr);
  sect_flow_close(flow);
  EXPECT_EQ(sect_at(b)->walker, nullptr);
}

// Fixed code is handed out by the flow's short step as long as no waiting section's item
// comes before it (a tie keeps the current section); any other item, or an earlier item
// of another section, takes the general step. Each item's address counts the sizes
// before it in its own section.
TEST_F(SectionTest, FlowWalkersStepOntoFixedCodeInLineOrder) {
  int a = defsect("a", {id("DATA")});
  int b = defsect("b", {id("DATA")});
  ItemWriter *wa = sect_at(a)->writer;
  ItemWriter *wb = sect_at(b)->writer;
  ASSERT_EQ(items_add_code(wa, 2, 0, 0x11, 1, 2), 0);
  ASSERT_EQ(items_add_code(wa, 3, 0, 0x22, 2, 2), 0);
  ASSERT_EQ(items_add_code(wb, 3, 0, 0x33, 1, 2), 0);
  ASSERT_EQ(items_add_code(wb, 4, 0, 0x44, 1, 2), 0);
  sect_add_item(b, 5, 0, ITEM_FILE_END, 0);
  ASSERT_EQ(items_add_code(wb, 6, 0, 0x55, 1, 2), 0);
  ASSERT_EQ(items_add_code(wa, 6, 0, 0x66, 1, 2), 0);
  SectionFlow *flow = sect_flow_open(-1, i3e_section_count(), 1);
  ASSERT_NE(flow, nullptr);
  struct Seen {
    int section, line, kind, address, cycles;
    bool operator==(const Seen &o) const {
      return section == o.section && line == o.line && kind == o.kind && address == o.address &&
             cycles == o.cycles;
    }
  };
  std::vector<Seen> seen;
  int16_t index = 0;
  ItemWalker *w = nullptr;
  while (sect_flow_next(flow, &index, &w, 1) == 0)
    seen.push_back({index, items_walk_line(w), items_walk_kind(w), items_walk_address(w).lo,
                    items_walk_cycles(w)});
  sect_flow_close(flow);
  const std::vector<Seen> expected = {
      {a, 2, ITEM_CODE, 0, 2}, {a, 3, ITEM_CODE, 1, 4},     {b, 3, ITEM_CODE, 0, 2},
      {b, 4, ITEM_CODE, 1, 4}, {b, 5, ITEM_FILE_END, 2, 4}, {b, 6, ITEM_CODE, 2, 6},
      {a, 6, ITEM_CODE, 3, 6},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_TRUE(seen[i] == expected[i])
        << "item " << i << ": section " << seen[i].section << " line " << seen[i].line << " kind "
        << seen[i].kind << " address " << seen[i].address << " cycles " << seen[i].cycles;
}

// Many sections whose items share lines: the flow hands items out in line order and, among
// sections waiting at one line, takes the one that was filed last, as a list kept in key
// order with each walker filed before the equal keys would.
TEST_F(SectionTest, FlowWalkersTakeEqualLinesLastFiledFirst) {
  constexpr int kSections = 40;
  std::vector<int> index(kSections);
  std::vector<std::vector<int>> lines(kSections);
  uint32_t seed = 7;
  for (int i = 0; i < kSections; ++i) {
    index[i] = defsect(("s" + std::to_string(i)).c_str(), {id("DATA")});
    int line = 1 + int(seed % 5);
    for (int n = int(seed % 7); n >= 0; --n) {
      seed = seed * 1103515245u + 12345u;
      line += int((seed >> 16) % 3);  // steps of 0 give equal lines within and across sections
      lines[i].push_back(line);
    }
  }
  for (int i = 0; i < kSections; ++i)
    for (int line : lines[i]) sect_add_item(index[i], line, 0, ITEM_FILE_END, 0);
  // The expected order, from a list kept sorted by key (each walker filed before equal keys).
  struct Waiting {
    int key, section;
    size_t next;
  };
  std::vector<Waiting> list;
  auto file = [&](Waiting w) {
    auto at = list.begin();
    while (at != list.end() && at->key < w.key) ++at;
    list.insert(at, w);
  };
  for (int i = 0; i < kSections; ++i) file({lines[i][0], i, 1});
  std::vector<std::pair<int, int>> expected;
  Waiting current = list.front();
  list.erase(list.begin());
  for (;;) {
    expected.emplace_back(index[current.section], current.key);
    if (current.next < lines[current.section].size()) {
      current.key = lines[current.section][current.next++];
      if (!list.empty() && list.front().key < current.key) {
        Waiting next = list.front();
        list.erase(list.begin());
        file(current);
        current = next;
      }
      continue;
    }
    if (list.empty()) break;
    current = list.front();
    list.erase(list.begin());
  }
  SectionFlow *flow = sect_flow_open(-1, i3e_section_count(), 1);
  ASSERT_NE(flow, nullptr);
  std::vector<std::pair<int, int>> seen = flow_items(flow);
  EXPECT_EQ(sect_flow_close(flow), 0);
  EXPECT_EQ(seen, expected);
}

TEST_F(SectionTest, SecondFlowWalkerIsFatal) {
  int a = defsect("a", {id("DATA")});
  sect_add_item(a, 2, 0, ITEM_FILE_END, 0);
  SectionFlow *flow = sect_flow_open(-1, i3e_section_count(), 1);
  // The child runs this test alone, so that what other tests left does not change its status.
  std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(sect_flow_open(-1, i3e_section_count(), 1), ::testing::ExitedWithCode(2),
              "FATAL: multiple flow walkers for 1:a");
  GTEST_FLAG_SET(death_test_style, style);
  sect_flow_close(flow);
}

}  // namespace
