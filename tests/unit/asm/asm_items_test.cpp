// Tests of section contents (items, groups of alternatives, the walker's address
// arithmetic) and of span optimisation with hand-built jump alternatives.
#include "asm_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm_convert.h"
#include "asm_expression.h"
#include "asm_expression_fixture.h"
#include "asm_image.h"
#include "asm_instruction_record.h"
#include "asm_label.h"
#include "asm_parse.h"
#include "asm_section.h"
#include "asm_size.h"
#include "asm_span.h"
#include "i3e_exp.h"
#include "list.h"

namespace {

class ItemsTest : public AsmCodeSectionTest {
 protected:
  void SetUp() override {
    AsmCodeSectionTest::SetUp();
    data = define("d", "WY1");
  }

  SectionRecord *sect(int index) { return sect_at(index); }
  ItemWriter *writer(int index) { return sect(index)->writer; }

  // A record with one alternative per code size given (bits), no conditions.
  static InsnRecord *insn(std::initializer_list<int> bits, uint32_t code = 0, int cycles = 1,
                          int align = 0) {
    InsnRecord *r = insn_record_new();
    r->size = range_empty();
    for (int b : bits) {
      const uint32_t words[2] = {1, code};
      InsnImage *img = insn_image_new(b, words);
      EncodingAlt *a = insn_alt_create();
      a->encoding = insn_image_pack(img);
      insn_image_free(img);
      a->flags = (uint32_t(cycles) & ALT_CYCLES) | (uint32_t(align) << 12);
      insn_add_alternative(r, a);
      r->size = range_union(r->size, range_make(b / 8, b / 8));
    }
    return r;
  }

  // One alternative of a relative jump to label: code bits with the displacement field
  // (width) at bit 8, relative to the instruction's address + k, kept range-checked.
  static EncodingAlt *jump_alt(SymbolRecord *label, int section, int bits, uint32_t opcode, int k,
                               int width) {
    const uint32_t words[2] = {1, opcode};
    InsnImage *img = insn_image_new(bits, words);
    i3e_push_mufom(&label->m);
    expr_push_pcrel(i3e_pop(), uint16_t(section), int16_t(k), -1);
    int32_t hi = (1 << (width - 1)) - 1;
    expr_push_range(i3e_pop(), -hi - 1, hi, 1);
    const FieldDescriptor d = {uint8_t(width), 0, 8};
    insn_add_fixup(img, 1, &d, i3e_pop(), 1, nullptr, 0);
    EncodingAlt *a = insn_alt_create();
    a->encoding = insn_image_pack(img);
    insn_image_free(img);
    a->flags = 2;
    return a;
  }
  static InsnRecord *one(EncodingAlt *a) {
    InsnRecord *r = insn_record_new();
    insn_add_alternative(r, a);
    int n = int(insn_code_bits(a->encoding)) / 8;
    r->size = range_make(n, n);
    return r;
  }

  // Appends an item; kind 3 takes the record's size range.
  void put(int index, int32_t line, int kind, uintptr_t payload = 0, int32_t a = 0, int32_t b = 0) {
    ItemWriter *w = writer(index);
    ASSERT_EQ(items_open(w), 0);
    if (kind == ITEM_INSN) {
      ValueRange s = insn_size_range(reinterpret_cast<InsnRecord *>(payload));
      a = s.lo;
      b = s.hi;
    }
    ASSERT_EQ(items_put(w, &target, index, line, 0, kind, payload, a, b), 0);
    ASSERT_EQ(items_close(w, &target, index), 0);
  }
  void put_insn(int index, int32_t line, InsnRecord *r) {
    put(index, line, ITEM_INSN, reinterpret_cast<uintptr_t>(r));
  }
  void put_label(int index, int32_t line, SymbolRecord *s) {
    put(index, line, ITEM_LABEL, reinterpret_cast<uintptr_t>(s));
  }

  // A group of alternatives, each a list of records, at line; alternative i is at line + i + 1.
  void put_group(int index, int32_t line, std::vector<InsnRecord *> alts) {
    ItemWriter *w = writer(index);
    ASSERT_EQ(items_open(w), 0);
    for (size_t i = 0; i < alts.size(); ++i) {
      ASSERT_EQ(items_begin_alternative(w, line), 0);
      ValueRange s = insn_size_range(alts[i]);
      ASSERT_EQ(items_put(w, &target, index, line + int32_t(i) + 1, 0, ITEM_INSN,
                          reinterpret_cast<uintptr_t>(alts[i]), s.lo, s.hi),
                0);
      ASSERT_EQ(items_close(w, &target, index), 0);
    }
    ASSERT_EQ(items_end_alternatives(w), 0);
  }

  // A data list of byte values (the item owns it once put).
  static CtlArg *bytes(std::initializer_list<int> values) {
    CtlArg *a = ctlarg_new();
    a->kind = CTL_BYTES;
    List *list = list_new();
    for (int v : values) list_insert(list, 1, expr_new_number(v), nullptr);
    a->word[0] = reinterpret_cast<intptr_t>(list);
    return a;
  }
  // A space of count units (the item owns it once put).
  static CtlArg *space(int count) {
    CtlArg *a = ctlarg_new();
    a->kind = CTL_SPACE;
    a->word[0] = reinterpret_cast<intptr_t>(expr_new_number(count));
    return a;
  }

  SymbolRecord *label(const char *name, int index, int32_t line) {
    return sym_define_label(name, index, 0, ctx.diag, line);
  }

  struct Seen {
    int kind;
    int32_t line;
    ValueRange address;
  };
  // Every entry that an address-assigning walk returns.
  std::vector<Seen> walk(int index, int low_end = 0) {
    std::vector<Seen> out;
    ItemWalker *w = items_walk_new(&sect(index)->items);
    while (ItemEntry *e = items_walk_step(w, &target, index, low_end, 0)) {
      out.push_back({item_kind(e), items_walk_line(w), items_walk_address(w)});
      if (item_kind(e) == ITEM_ALT_MARKER) items_walk_skip_group(w);
    }
    items_walk_free(w, 1);
    return out;
  }

  int16_t data = 0;
};

TEST_F(ItemsTest, LineDeltasAndLineRecords) {
  // 4095 and -4096 fit a delta, 4096 takes a line record; inserted lines are negative and
  // the end-of-file line is the largest running line.
  const int32_t lines[] = {10, 4105, 9, 4105, -1, 12, 2147483647};
  for (int32_t l : lines) put(data, l, ITEM_FILE_END);
  std::vector<int32_t> got;
  int records = 0;
  ItemWalker *w = items_walk_new(&sect(data)->items);
  while (ItemEntry *e = items_walk_step(w, &target, data, 0, 0)) {
    if (item_kind(e) == ITEM_LINE)
      ++records;
    else
      got.push_back(items_walk_line(w));
  }
  items_walk_free(w, 0);
  EXPECT_EQ(got, std::vector<int32_t>(std::begin(lines), std::end(lines)));
  EXPECT_EQ(records, 3);  // 9 -> 4105, 4105 -> -1 and 12 -> 2147483647
}

// A settled code item written in one step is the entry, location and size that the
// general way makes: line steps past a delta's reach (a line record first), sub-lines,
// sizes and cycles, and items inside a group (which go the general way).
TEST_F(ItemsTest, CodeItemInOneStepMatchesTheGeneralWay) {
  struct Case {
    int32_t line;
    int sub_line;
    uint32_t code;
    int units, cycles;
  };
  const Case cases[] = {{1, 0, 0x12B0, 2, 2}, {5000, 3, 0xCE, 1, 15}, {5001, 63, 0xFFFFFFFF, 4, 0},
                        {2, 1, 0x28, 1, 1},   {-1, 0, 0x0201, 2, 3},  {2147483647, 2, 0x55, 1, 7}};
  ItemWriter *general = writer(data), *one_step = writer(code);
  for (int group = 0; group < 2; ++group) {
    if (group) {
      for (ItemWriter *w : {general, one_step}) {
        ASSERT_EQ(items_open(w), 0);
        ASSERT_EQ(items_begin_alternative(w, 7), 0);
      }
    }
    for (const Case &c : cases) {
      ASSERT_EQ(items_add(general, &target, data, c.line, c.sub_line, ITEM_CODE, c.code, c.units,
                          c.cycles),
                0);
      ASSERT_EQ(items_add_code(one_step, c.line, c.sub_line, c.code, c.units, c.cycles), 0);
    }
    if (group) {
      for (ItemWriter *w : {general, one_step}) {
        ASSERT_EQ(items_end_alternatives(w), 0);
      }
    }
  }
  EXPECT_EQ(one_step->location.lo, general->location.lo);
  EXPECT_EQ(one_step->location.hi, general->location.hi);
  EXPECT_EQ(sect(code)->items.size.lo, sect(data)->items.size.lo);
  EXPECT_EQ(one_step->previous_line, general->previous_line);
  ItemWalker *a = items_walk_new(&sect(data)->items), *b = items_walk_new(&sect(code)->items);
  int entries = 0;
  for (;;) {
    ItemEntry *x = items_walk_plain(a), *y = items_walk_plain(b);
    ASSERT_EQ(x == nullptr, y == nullptr);
    if (!x) break;
    EXPECT_EQ(x->header, y->header) << "entry " << entries;
    EXPECT_EQ(x->payload, y->payload) << "entry " << entries;
    ++entries;
  }
  items_walk_free(a, 0);
  items_walk_free(b, 0);
  EXPECT_GT(entries, 2 * 6);  // line records and the group's entries besides the items
}

// Instructions and labels added in one step fill their slots as opening, putting and
// closing them would; an item that pads, a label line too far for a delta and a missing
// symbol take the general way.
TEST_F(ItemsTest, InstructionsAndLabelsAddedInOneStepMatchTheGeneralWay) {
  const int16_t other = define("c2", "XY1");
  struct Case {
    int32_t line;
    int sub_line;
    int kind;
    int bits_or_align;  // instruction: one alternative of these bits (16: two, of 8 and 16)
    int insn_align;     // instruction alignment
  };
  const Case cases[] = {
      {3, 0, ITEM_LABEL, 0, 0},    {4, 1, ITEM_INSN, 8, 0},      {5, 0, ITEM_INSN, 16, 0},
      {6, 2, ITEM_INSN, 8, 2},     {7, 0, ITEM_LABEL, 4, 0},     {9000, 0, ITEM_LABEL, 0, 0},
      {9001, 5, ITEM_INSN, 16, 0}, {9002, 0, ITEM_LABEL, -1, 0}, {9003, 0, ITEM_INSN, 8, 0},
  };
  ItemWriter *one_step = writer(code), *general = writer(other);
  std::vector<SymbolRecord *> one_step_labels, general_labels;
  int n = 0;
  for (const Case &c : cases) {
    uintptr_t payload[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      if (c.kind == ITEM_INSN) {
        InsnRecord *r = c.bits_or_align == 16 ? insn({8, 16}, 0x12, 1, c.insn_align)
                                              : insn({8}, 0x12, 1, c.insn_align);
        payload[side] = reinterpret_cast<uintptr_t>(r);
      } else if (c.bits_or_align >= 0) {
        std::string name = std::string(side ? "g" : "o") + std::to_string(n);
        SymbolRecord *s = label(name.c_str(), side ? other : code, c.line);
        ASSERT_NE(s, nullptr);
        s->align_wanted = uint32_t(c.bits_or_align);
        (side ? general_labels : one_step_labels).push_back(s);
        payload[side] = reinterpret_cast<uintptr_t>(s);
      }
    }
    ++n;
    ValueRange size = c.kind == ITEM_INSN
                          ? insn_size_range(reinterpret_cast<InsnRecord *>(payload[0]))
                          : range_make(0, 0);
    ASSERT_EQ(items_add(one_step, &target, code, c.line, c.sub_line, c.kind, payload[0], size.lo,
                        size.hi),
              0);
    ASSERT_EQ(items_open(general), 0);
    ASSERT_EQ(items_put(general, &target, other, c.line, c.sub_line, c.kind, payload[1], size.lo,
                        size.hi),
              0);
    ASSERT_EQ(items_close(general, &target, other), 0);
  }
  EXPECT_EQ(one_step->location.lo, general->location.lo);
  EXPECT_EQ(one_step->location.hi, general->location.hi);
  EXPECT_EQ(sect(code)->items.size.lo, sect(other)->items.size.lo);
  EXPECT_EQ(sect(code)->items.size.hi, sect(other)->items.size.hi);
  EXPECT_EQ(one_step->previous_line, general->previous_line);
  ASSERT_EQ(one_step_labels.size(), general_labels.size());
  for (size_t i = 0; i < one_step_labels.size(); ++i) {
    EXPECT_EQ(one_step_labels[i]->location.lo, general_labels[i]->location.lo) << "label " << i;
    EXPECT_EQ(one_step_labels[i]->location.hi, general_labels[i]->location.hi) << "label " << i;
    EXPECT_EQ(one_step_labels[i]->offset, general_labels[i]->offset) << "label " << i;
  }
  ItemWalker *a = items_walk_new(&sect(code)->items), *b = items_walk_new(&sect(other)->items);
  int entries = 0;
  for (;;) {
    ItemEntry *x = items_walk_plain(a), *y = items_walk_plain(b);
    ASSERT_EQ(x == nullptr, y == nullptr);
    if (!x) break;
    EXPECT_EQ(x->header, y->header) << "entry " << entries;
    if (item_kind(x) == ITEM_CODE) {
      EXPECT_EQ(x->payload, y->payload) << "entry " << entries;
    }
    ++entries;
  }
  items_walk_free(a, 0);
  items_walk_free(b, 0);
  // Every item but the missing symbol's (its slot stays empty), and the line record
  // before line 9000.
  EXPECT_EQ(entries, int(std::size(cases)));
}

TEST_F(ItemsTest, GroupMadeFromAPutItemKeepsItAsFirstAlternative) {
  ItemWriter *w = writer(code);
  put(code, 5, ITEM_CODE, 0xFF, 1, 1);  // location 1
  ASSERT_EQ(items_open(w), 0);
  InsnRecord *first = insn({16});
  ASSERT_EQ(items_put(w, &target, code, 7, 0, ITEM_INSN, reinterpret_cast<uintptr_t>(first), 2, 2),
            0);
  ASSERT_EQ(items_begin_alternative(w, 7), 0);
  EXPECT_EQ(items_group_line(w), 7);
  InsnRecord *second = insn({24, 40});
  ASSERT_EQ(items_put(w, &target, code, 8, 0, ITEM_INSN, reinterpret_cast<uintptr_t>(second), 3, 5),
            0);
  ASSERT_EQ(items_close(w, &target, code), 0);
  ASSERT_EQ(items_end_alternatives(w), 0);
  EXPECT_EQ(items_group_line(w), -1);
  // The writer's location: [1 + 2, 1 + 5].
  EXPECT_EQ(w->location.lo, 3);
  EXPECT_EQ(w->location.hi, 6);
  put(code, 9, ITEM_FILE_END);

  ItemWalker *wk = items_walk_new(&sect(code)->items);
  std::vector<int> kinds;
  std::vector<int32_t> lines;
  while (ItemEntry *e = items_walk_step(wk, &target, code, 0, 0)) {
    kinds.push_back(item_kind(e));
    lines.push_back(items_walk_line(wk));
    if (item_kind(e) == ITEM_GROUP) {
      EXPECT_EQ(e->payload, 2u);  // the first alternative's size
    }
  }
  // The instruction was put but not closed when the group began: it stays an
  // instruction, as the group's first alternative.
  EXPECT_EQ(kinds, (std::vector<int>{ITEM_CODE, ITEM_GROUP, ITEM_INSN, ITEM_ALT_MARKER, ITEM_INSN,
                                     ITEM_END, ITEM_FILE_END}));
  EXPECT_EQ(lines, (std::vector<int32_t>{5, 7, 7, 7, 8, 7, 9}));
  // After the group the location is the union of the alternatives' ends: [3, 3] and [4, 6].
  EXPECT_EQ(wk->location.lo, 3);
  EXPECT_EQ(wk->location.hi, 6);
  items_walk_free(wk, 0);
}

TEST_F(ItemsTest, OpenGroupsAreCountedUntilTheyEnd) {
  // A group begun on an empty slot, one begun on an item already put, and one left open
  // in a writer that is freed: the count of open groups (and with it whether a section
  // is inside alternatives) follows each, and nothing stays counted.
  const int before = items_open_groups();
  ItemWriter *w = writer(code);
  ASSERT_EQ(items_open(w), 0);
  ASSERT_EQ(items_begin_alternative(w, 3), 0);
  EXPECT_EQ(items_open_groups(), before + 1);
  EXPECT_EQ(sect_in_alternatives(code), 1);
  EXPECT_EQ(sect_in_alternatives(data), 0);
  InsnRecord *a = insn({16});
  ASSERT_EQ(items_put(w, &target, code, 4, 0, ITEM_INSN, reinterpret_cast<uintptr_t>(a), 2, 2), 0);
  ASSERT_EQ(items_close(w, &target, code), 0);
  ASSERT_EQ(items_begin_alternative(w, 3), 0);  // the second alternative: the same group
  EXPECT_EQ(items_open_groups(), before + 1);
  ASSERT_EQ(items_end_alternatives(w), 0);
  EXPECT_EQ(items_open_groups(), before);
  EXPECT_EQ(sect_in_alternatives(code), 0);
  EXPECT_EQ(items_end_alternatives(w), -1);  // no group: nothing counted down

  ASSERT_EQ(items_open(w), 0);
  InsnRecord *b = insn({16});
  ASSERT_EQ(items_put(w, &target, code, 6, 0, ITEM_INSN, reinterpret_cast<uintptr_t>(b), 2, 2), 0);
  EXPECT_EQ(sect_in_alternatives(code), 0);
  ASSERT_EQ(items_begin_alternative(w, 6), 0);
  EXPECT_EQ(items_open_groups(), before + 1);
  EXPECT_EQ(sect_in_alternatives(code), 1);
  ASSERT_EQ(items_end_alternatives(w), 0);
  EXPECT_EQ(items_open_groups(), before);

  ItemList list;
  ItemWriter *other = items_writer_new(&list);
  ASSERT_EQ(items_open(other), 0);
  ASSERT_EQ(items_begin_alternative(other, 1), 0);
  EXPECT_EQ(items_open_groups(), before + 1);
  items_writer_free(other);
  EXPECT_EQ(items_open_groups(), before);
  items_list_free(&list);
}

TEST_F(ItemsTest, AlternativesAddedWholeTakeTheSlotsSetAsideForThem) {
  // A group as generic instructions make it: each alternative's item added whole
  // (opened, put and closed) after the alternative began. Group, two items, marker
  // and end take five entries; none is left empty.
  ItemWriter *w = writer(code);
  const ItemEntry *before = w->next_slot;
  ASSERT_EQ(items_open(w), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(items_begin_alternative(w, 4), 0);
    InsnRecord *r = insn({16 + 8 * i, 32});
    ASSERT_EQ(
        items_add(w, &target, code, 5 + i, 0, ITEM_INSN, reinterpret_cast<uintptr_t>(r), 2 + i, 4),
        0);
  }
  ASSERT_EQ(items_end_alternatives(w), 0);
  EXPECT_EQ(w->next_slot - before, 5);
  put(code, 9, ITEM_FILE_END);
  std::vector<int> kinds;
  for (const Seen &s : walk(code)) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, (std::vector<int>{ITEM_GROUP, ITEM_INSN, ITEM_ALT_MARKER, ITEM_FILE_END}));
}

TEST_F(ItemsTest, WalkerUnitesTheAlternativesEndLocations) {
  put_group(code, 1, {insn({80}), insn({96, 112})});  // [10, 10] and [12, 14]
  put(code, 4, ITEM_FILE_END);
  std::vector<Seen> seen;
  ItemWalker *w = items_walk_new(&sect(code)->items);
  while (ItemEntry *e = items_walk_step(w, &target, code, 0, 0))
    seen.push_back({item_kind(e), w->line, w->location});
  items_walk_free(w, 1);
  ASSERT_EQ(seen.back().kind, ITEM_FILE_END);
  EXPECT_EQ(seen.back().address.lo, 10);
  EXPECT_EQ(seen.back().address.hi, 14);
  EXPECT_EQ(sect(code)->items.size.lo, 10);
  EXPECT_EQ(sect(code)->items.size.hi, 14);
}

TEST_F(ItemsTest, LabelTakesTheAlignmentOfTheFollowingInstruction) {
  put(code, 1, ITEM_CODE, 0, 5, 1);  // five units
  SymbolRecord *l = label("here", code, 2);
  put_label(code, 2, l);
  put_insn(code, 3, insn({8}, 0, 1, 4));
  EXPECT_EQ(l->location.lo, 8);
  EXPECT_EQ(l->location.hi, 8);
  EXPECT_EQ(l->offset, 8);
  // The walk agrees, and the instruction itself starts at 8.
  std::vector<Seen> seen = walk(code);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].address.lo, 8);
  EXPECT_EQ(l->location.lo, 8);
  EXPECT_EQ(sect(code)->items.size.lo, 9);
}

TEST_F(ItemsTest, DeletingTheFirstAlternativeLeavesTheSecond) {
  put_group(code, 1, {insn({16}, 0xAA), insn({24}, 0xBB)});
  put(code, 5, ITEM_FILE_END);
  ItemEntry *group = nullptr;
  ItemWalker *w = items_walk_new(&sect(code)->items);
  while (ItemEntry *e = items_walk_plain(w))
    if (item_kind(e) == ITEM_GROUP) group = e;
  items_walk_free(w, 0);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(items_delete_alternative(group), 0);
  EXPECT_EQ(group->payload, 3u);
  // A single alternative cannot be deleted.
  EXPECT_EQ(items_delete_alternative(group), -1);
  std::vector<Seen> seen = walk(code);
  std::vector<int> kinds;
  for (const Seen &s : seen) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, (std::vector<int>{ITEM_GROUP, ITEM_CODE, ITEM_END, ITEM_FILE_END}));
  EXPECT_EQ(seen[1].line, 3);  // the second alternative's line
  EXPECT_EQ(seen[3].line, 5);  // lines after the group are not shifted
  EXPECT_EQ(sect(code)->items.size.lo, 3);
}

TEST_F(ItemsTest, EmptyListAndBlockLinks) {
  ItemList list;
  items_list_init(&list);
  ItemWalker *w = items_walk_new(&list);
  EXPECT_EQ(items_walk_step(w, &target, 0, 0, 0), nullptr);
  EXPECT_EQ(items_walk_line(w), -1);
  items_walk_free(w, 0);
  // More items than one block holds: the walk follows the link.
  for (int i = 1; i <= 250; ++i) put(data, i, ITEM_CODE, uintptr_t(i), 1, 0);
  put(data, 251, ITEM_FILE_END);
  std::vector<Seen> seen = walk(data);
  ASSERT_EQ(seen.size(), 251u);
  EXPECT_EQ(seen[249].line, 250);
  EXPECT_EQ(seen[249].address.lo, 249);
  EXPECT_EQ(sect(data)->items.size.lo, 250);
}

TEST_F(ItemsTest, PassingCodeLeavesWhatTheOtherEntriesSee) {
  // Fixed code of several sizes and cycle counts (with a line record and a block link
  // among it), data lists and a space, and settled instructions (one behind a label that
  // had an alignment, one aligned itself) between labels, an undecided instruction, a
  // group and the end: a walk that passes over code, labels and data lists, or over those
  // and settled instructions, sees every other entry where a full walk sees it, and
  // leaves the labels where a full walk leaves them.
  SymbolRecord *target_label = label("t", code, 1);
  auto settled = [&](int align) {
    EncodingAlt *a = jump_alt(target_label, code, 16, 0x00, 2, 8);
    a->flags |= ALT_SETTLED | (uint32_t(align) << 12);
    return one(a);
  };
  put(code, 1, ITEM_CODE, 0, 2, 3);
  put_label(code, 2, label("a", code, 2));
  for (int i = 0; i < 120; ++i) put(code, 3 + i, ITEM_CODE, 0, 1 + i % 3, i % 5);
  put(code, 9000, ITEM_CODE, 0, 4, 1);  // far ahead: a line record first
  put_insn(code, 9001, insn({16, 24}, 0, 2));
  SymbolRecord *c = label("c", code, 9002);
  put_label(code, 9002, c);
  put_insn(code, 9003, settled(0));
  put(code, 9004, ITEM_CODE, 0, 3, 2);
  put_insn(code, 9005, settled(2));
  put_group(code, 9006, {insn({16, 24}), insn({24, 32})});
  put(code, 9009, ITEM_CODE, 0, 1, 7);
  put_label(code, 9010, label("b", code, 9010));
  put_insn(code, 9011, settled(0));
  put(code, 9012, ITEM_CODE, 0, 5, 1);
  put(code, 9013, ITEM_DIRECTIVE, reinterpret_cast<uintptr_t>(bytes({1, 2, 3})), 3, 3);
  SymbolRecord *d = label("d", code, 9014);
  put_label(code, 9014, d);
  put(code, 9015, ITEM_DIRECTIVE, reinterpret_cast<uintptr_t>(space(5)), 5, 5);
  put(code, 9016, ITEM_CODE, 0, 2, 1);
  put(code, 9017, ITEM_DIRECTIVE, reinterpret_cast<uintptr_t>(bytes({4})), 1, 1);
  put(code, 9018, ITEM_FILE_END);
  struct Walk {
    std::vector<int> kinds, lines, cycles, addresses, sizes;
    ValueRange end, c_location, d_location;
    int32_t end_cycles;
  };
  auto walk_with = [&](uint32_t flags) {
    Walk out;
    c->align_given = 4;  // the label's place rounded for an earlier instruction
    ItemWalker *w = items_walk_new(&sect(code)->items);
    w->flags |= flags;
    while (ItemEntry *e = items_walk_step(w, &target, code, 1, 0)) {
      int kind = item_kind(e);
      const auto *record = reinterpret_cast<const InsnRecord *>(e->payload);
      bool settled_insn = kind == ITEM_INSN && insn_is_settled(record);
      bool data_list = kind == ITEM_DIRECTIVE &&
                       size_directive_is_fixed(reinterpret_cast<const CtlArg *>(e->payload));
      if (kind == ITEM_CODE || kind == ITEM_LABEL || data_list ||
          (settled_insn && insn_alignment(record) == 0)) {
        EXPECT_FALSE(flags & (settled_insn ? WALK_PASS_SETTLED : WALK_PASS_CODE));
        continue;
      }
      out.kinds.push_back(kind);
      out.lines.push_back(items_walk_line(w));
      out.cycles.push_back(items_walk_cycles(w));
      out.addresses.push_back(items_walk_address(w).lo);
      out.addresses.push_back(items_walk_address(w).hi);
      out.sizes.push_back(items_walk_size(w).lo);
      out.sizes.push_back(items_walk_size(w).hi);
    }
    out.end = w->location;
    out.end_cycles = w->cycles;
    out.c_location = c->location;
    out.d_location = d->location;
    items_walk_free(w, 0);
    return out;
  };
  const Walk full = walk_with(0);
  // c lies where the undecided instruction before it ends (the settled instruction after
  // it takes no alignment, so the label's rounding is given up).
  EXPECT_EQ(full.c_location.lo, full.addresses[2 * 1] + full.sizes[2 * 1]);
  // d lies 3 units (the data list) after where the last code before it ends.
  EXPECT_EQ(full.d_location.lo + 5 + 2 + 1, full.end.lo);
  // Line record, undecided and aligned instructions, group of 5, the space, file end.
  EXPECT_EQ(full.kinds.size(), 10u);
  for (uint32_t flags : {WALK_PASS_CODE, WALK_PASS_CODE | WALK_PASS_SETTLED}) {
    const Walk passed = walk_with(flags);
    EXPECT_EQ(passed.kinds, full.kinds);
    EXPECT_EQ(passed.lines, full.lines);
    EXPECT_EQ(passed.cycles, full.cycles);
    EXPECT_EQ(passed.addresses, full.addresses);
    EXPECT_EQ(passed.sizes, full.sizes);
    EXPECT_EQ(passed.end.lo, full.end.lo);
    EXPECT_EQ(passed.end.hi, full.end.hi);
    EXPECT_EQ(passed.end_cycles, full.end_cycles);
    EXPECT_EQ(passed.c_location.lo, full.c_location.lo);
    EXPECT_EQ(passed.c_location.hi, full.c_location.hi);
    EXPECT_EQ(passed.d_location.lo, full.d_location.lo);
    EXPECT_EQ(passed.d_location.hi, full.d_location.hi);
    EXPECT_EQ(c->align_given, 0u);
  }
}

TEST_F(ItemsTest, MaxSectionKeepsTheSizeOfItsLargestPart) {
  put(data, 1, ITEM_CODE, 0, 6, 0);
  put(data, 2, ITEM_RESET);
  put(data, 3, ITEM_CODE, 0, 2, 0);
  EXPECT_EQ(sect(data)->items.size.lo, 6);
  put(data, 4, ITEM_RESET);
  put(data, 5, ITEM_CODE, 0, 3, 0);
  ItemList &list = sect(data)->items;
  EXPECT_EQ(list.size.lo, 6);
  list.size = range_make(0, 0);
  std::vector<Seen> seen = walk(data);
  EXPECT_EQ(seen[2].address.lo, 0);  // the location restarts at the reset
  EXPECT_EQ(list.size.lo, 6);
  EXPECT_EQ(list.size.hi, 6);
}

TEST_F(ItemsTest, InstructionsOutsideCodeSectionsAreRemoved) {
  // A NOP stays an instruction in a data section (it becomes fixed code only in code).
  put_insn(data, 3, insn({8}, 0xFF));
  put_insn(code, 4, insn({8}, 0xFF));
  put(data, 5, ITEM_FILE_END);
  put(code, 5, ITEM_FILE_END);
  EXPECT_EQ(walk(data)[0].kind, ITEM_INSN);
  EXPECT_EQ(walk(code)[0].kind, ITEM_CODE);
  optimize_sections(&ctx);
  EXPECT_EQ(messages(),
            "pilg E220: \"t.asm\" line 3 : not within CODE section; instruction is removed\n");
  std::vector<Seen> seen = walk(data);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, ITEM_FILE_END);
  EXPECT_EQ(seen[0].line, 5);
  EXPECT_EQ(sect(data)->items.size.lo, 0);
  EXPECT_TRUE(sect(data)->flags & SECT_RELAXED);
  EXPECT_TRUE(sect(code)->flags & SECT_RELAXED);
}

// An instruction of a code section becomes fixed code as it is put only when one
// alternative is left with nothing to judge, align or mark; every other stays an instruction.
TEST_F(ItemsTest, OnlyAnInstructionWithOneBareAlternativeBecomesFixedCode) {
  struct Case {
    const char *what;
    InsnRecord *record;
    uint32_t extra_flags;
    int kind;
  };
  const Case cases[] = {
      {"one bare alternative", insn({8}, 0x12), 0, ITEM_CODE},
      {"two alternatives", insn({8, 16}, 0x12), 0, ITEM_INSN},
      {"conditions read by the item hook", insn({8}, 0x12), ALT_HOOK_CONDITIONS, ITEM_INSN},
      {"a flag nibble", insn({8}, 0x12), 0x300, ITEM_INSN},
      {"an alignment", insn({8}, 0x12, 1, 2), 0, ITEM_INSN},
  };
  int32_t line = 3;
  for (const Case &c : cases) {
    insn_alt_at(c.record, 0)->flags |= c.extra_flags;
    put_insn(code, line++, c.record);
  }
  put(code, line, ITEM_FILE_END);
  std::vector<Seen> seen = walk(code);
  ASSERT_EQ(seen.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(seen[i].kind, cases[i].kind) << cases[i].what;
}

TEST_F(ItemsTest, SettlingEndsWhenAnAlternativeStaysInTrouble) {
  // A group in a data section: an instruction, then a held message that no walk removes.
  ItemWriter *w = writer(data);
  ASSERT_EQ(items_open(w), 0);
  ASSERT_EQ(items_begin_alternative(w, 2), 0);
  ASSERT_EQ(
      items_put(w, &target, data, 3, 0, ITEM_INSN, reinterpret_cast<uintptr_t>(insn({8})), 1, 1),
      0);
  ASSERT_EQ(items_close(w, &target, data), 0);
  ASSERT_EQ(items_begin_alternative(w, 2), 0);
  static int held = 0;
  ASSERT_EQ(items_put(w, &target, data, 4, 0, ITEM_HELD_MESSAGE, reinterpret_cast<uintptr_t>(&held),
                      0, 0),
            0);
  ASSERT_EQ(items_close(w, &target, data), 0);
  ASSERT_EQ(items_end_alternatives(w), 0);
  put(data, 6, ITEM_FILE_END);
  static int records = 0;
  items_each_instruction(data, [](InsnRecord *) { ++records; });
  EXPECT_EQ(records, 1);
  optimize_sections(&ctx);
  EXPECT_EQ(messages(),
            "pilg E220: \"t.asm\" line 3 : not within CODE section; instruction is removed\n");
  std::vector<int> kinds;
  for (const Seen &seen : walk(data)) kinds.push_back(seen.kind);
  EXPECT_EQ(kinds, (std::vector<int>{ITEM_GROUP, ITEM_HELD_MESSAGE, ITEM_END, ITEM_FILE_END}));
}

// JR as the matcher offers it: a group of a 2-byte short form (displacement from the
// address + 1) and a 3-byte long form (from the address + 2).
class SpanTest : public ItemsTest {
 protected:
  void jr(int32_t line, SymbolRecord *to) {
    put_group(code, line,
              {one(jump_alt(to, code, 16, 0xF1, 1, 8)), one(jump_alt(to, code, 24, 0xF3, 2, 16))});
  }
  // Space of n units as fixed code items of up to 4 units.
  void grow(int n) {
    for (; n > 0; n -= 4) put(code, 0, ITEM_CODE, 0, n > 4 ? 4 : n, 0);
  }
  // Sizes of the first alternative of every group, in order.
  std::vector<int> kept_sizes() {
    std::vector<int> out;
    ItemWalker *w = items_walk_new(&sect(code)->items);
    while (ItemEntry *e = items_walk_step(w, &target, code, 1, 0)) {
      if (item_kind(e) == ITEM_GROUP) {
        ItemEntry *i = items_walk_step(w, &target, code, 1, 0);
        out.push_back(items_walk_size(w).lo);
        (void)i;
        items_walk_skip_group(w);
      }
    }
    items_walk_free(w, 0);
    return out;
  }
};

TEST_F(SpanTest, ForwardJumpsTakeTheShortestReachingForm) {
  SymbolRecord *l1 = sym_reference("L1", code, 0, 1);
  SymbolRecord *l2 = sym_reference("L2", code, 0, 4);
  jr(1, l1);
  grow(126);
  put_label(code, 3, label("L1", code, 3));
  put_insn(code, 3, insn({8}, 0xFF));
  jr(4, l2);
  grow(127);
  put_label(code, 6, label("L2", code, 6));
  put_insn(code, 6, insn({8}, 0xFF));
  put(code, 7, ITEM_FILE_END);
  optimize_sections(&ctx);
  EXPECT_EQ(kept_sizes(), (std::vector<int>{2, 3}));
  EXPECT_EQ(l1->offset, 128);
  EXPECT_EQ(l2->offset, 259);
  EXPECT_EQ(sect(code)->items.size.lo, 260);
  EXPECT_EQ(messages(), "");
}

TEST_F(SpanTest, BackwardJumpWithinRangeStaysShort) {
  for (int n : {127, 128}) {
    std::string name = "L" + std::to_string(n);
    SymbolRecord *l0 = label(name.c_str(), code, 1);
    put_label(code, 1, l0);
    grow(n);
    jr(2, l0);
  }
  put(code, 9, ITEM_FILE_END);
  optimize_sections(&ctx);
  // From 127 + 1 back to 0 is -128; from 257 + 1 back to 129 is -129.
  EXPECT_EQ(kept_sizes(), (std::vector<int>{2, 3}));
}

TEST_F(SpanTest, JumpsOverEachOtherConverge) {
  SymbolRecord *a = sym_reference("A", code, 0, 1);
  SymbolRecord *b = label("B", code, 1);
  put_label(code, 1, b);
  jr(2, a);
  grow(124);
  jr(4, b);
  put_label(code, 6, label("A", code, 6));
  put(code, 7, ITEM_FILE_END);
  optimize_sections(&ctx);
  // Both short: B at 0, JR A at 0 (to 128: 128 - 1 = 127), JR B at 126 (0 - 127 = -127).
  EXPECT_EQ(kept_sizes(), (std::vector<int>{2, 2}));
  EXPECT_EQ(a->offset, 128);
}

TEST_F(SpanTest, RelaxationEndsAtTheFirstQuietRoundAfterAWalkedOne) {
  // Round 1 changes (the forward jump needs its long form), round 2 changes
  // nothing: every label already lies where round 1 put it, so no round 3.
  SymbolRecord *far = sym_reference("FAR", code, 0, 1);
  jr(1, far);
  grow(200);
  put_label(code, 3, label("FAR", code, 3));
  put(code, 4, ITEM_FILE_END);
  optimize_sections(&ctx);
  EXPECT_EQ(sect(code)->items.stamp, 2u);
  EXPECT_EQ(kept_sizes(), (std::vector<int>{3}));
  EXPECT_EQ(far->offset, 203);
}

TEST_F(SpanTest, QuietFirstRoundIsConfirmedByASecond) {
  // The first round starts from the places of the source pass: quiet, it is
  // walked once more before relaxation ends.
  SymbolRecord *l = label("NEAR", code, 1);
  put_label(code, 1, l);
  grow(8);
  jr(2, l);
  put(code, 3, ITEM_FILE_END);
  optimize_sections(&ctx);
  EXPECT_EQ(sect(code)->items.stamp, 2u);
  EXPECT_EQ(kept_sizes(), (std::vector<int>{2}));
}

TEST_F(SpanTest, AlternativesLeftBehindAreEmptiedWithTheirLines) {
  SymbolRecord *l = label("BACK", code, 1);
  put_label(code, 1, l);
  jr(2, l);
  put(code, 6, ITEM_FILE_END);
  optimize_sections(&ctx);
  // The chosen alternative keeps its record; the other one's slot is empty (a plain
  // walk passes over it), and the lines after the group still count from it.
  std::vector<std::pair<int, int32_t>> seen;
  ItemWalker *w = items_walk_new(&sect(code)->items);
  while (ItemEntry *e = items_walk_plain(w)) {
    seen.push_back({item_kind(e), items_walk_line(w)});
    if (item_kind(e) == ITEM_INSN) {
      EXPECT_NE(e->payload, 0u);
    }
  }
  items_walk_free(w, 0);
  std::vector<std::pair<int, int32_t>> expected = {{ITEM_LABEL, 1}, {ITEM_GROUP, 2},
                                                   {ITEM_INSN, 3},  {ITEM_ALT_MARKER, 2},
                                                   {ITEM_END, 2},   {ITEM_FILE_END, 6}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
