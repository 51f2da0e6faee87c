// Link-wide sections and symbols: merging, padding, relocation advances,
// publics, the recursion check, the unresolved report, index numbers and names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "ld_main.h"
#include "ld_msg.h"
#include "ld_nametab.h"
#include "ld_sect.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_symbols.h"
#include "ld_var.h"

namespace {

// Callback for i3e_var_free_letter. The pointer is cleared so that the freed expression is not
// reached through the record again.
void free_value(MUFOM *record) {
  i3e_expr_free(ld_var(record)->value);
  ld_var(record)->value = nullptr;
}

EXPR_N *number(uint32_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_set(n, value);
  return n;
}

// The kind is 0xC0 plus the low five bits of the letter: R is 0x52, its low bits are 0x12, and the
// node gets 0xD2. A node that points at a record adds one to that record's reference count.
EXPR_N *variable(int letter, uint32_t index, MUFOM *record = nullptr) {
  EXPR_N *n = i3e_node_alloc();
  n->kind = static_cast<uint16_t>(0xC0 + (letter & 31));
  n->var.width = 0;
  n->var.index = index;
  n->var.rec = record;
  if (record) ++record->refs;
  return n;
}

EXPR_N *add(EXPR_N *a, EXPR_N *b) {
  EXPR_N *n = i3e_node_alloc();
  n->kind = EXPR_ADD;
  n->op.first = a;
  n->op.second = b;
  return n;
}

// Each test starts with two object inputs, pass 1 and messages caught in memory. The settings and
// the variable and section tables are shared by the whole process, so whatever a test puts there
// must be gone before the next one starts.
class LdSect : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool initialised = false;
    // The program name and the library setup last for the whole process and must not be repeated
    // per test.
    if (!initialised) {
      ld_settings().program_name = ld_strdup("quib");
      ld_lib_setup();
      initialised = true;
    }
    messages_ = open_memstream(&buffer_, &size_);
    LinkSettings &s = ld_settings();
    s.message_stream = messages_;
    s.pass = 1;
    s.inputs = s.inputs_tail = nullptr;
    std::string a = "a.obj", b = "b.obj";
    first_ = ld_add_input(a.data(), INPUT_OBJECT);
    second_ = ld_add_input(b.data(), INPUT_OBJECT);
  }

  void TearDown() override {
    // Module variables and the section map go first, then the link-wide variables with their
    // values, and the sections last.
    ld_mod_vars_release();
    ld_section_map_clear();
    for (int letter = 'A'; letter <= 'Z'; ++letter) i3e_var_free_letter(letter, free_value);
    i3e_var_reset();
    i3e_section_free_all();
    // Closing the stream can still write to buffer_, so the buffer is freed afterwards. The
    // settings then go back to stdout, because they would otherwise keep a closed stream.
    std::fclose(messages_);
    std::free(buffer_);
    LinkSettings &s = ld_settings();
    s.message_stream = stdout;
    s.current = nullptr;
    for (InputEntry *e = s.inputs; e;) {
      // The link is read before its entry is freed.
      InputEntry *next = e->next;
      std::free(e->name);
      std::free(e);
      e = next;
    }
    s.inputs = s.inputs_tail = nullptr;
  }

  std::string messages() {
    // buffer_ and size_ are up to date only after a flush or a close.
    std::fflush(messages_);
    return std::string(buffer_, size_);
  }

  // One module's part of a section: registered, aligned, sized; then merged.
  uint16_t module_part(InputEntry *entry, const char *name, const char *letters, uint32_t alignment,
                       uint32_t size) {
    // The current input must be set first, since messages name it as the file at fault.
    ld_settings().current = entry;
    uint16_t g = ld_section_register(name, 1, letters);
    SECTION_REC *section = i3e_section_at(g);
    // Alignment is only ever raised, so the strictest module decides. The size goes to a module
    // variable, which ld_sections_merge later adds to the link-wide section.
    if (alignment > section->alignment) ld_section_raise_align(&section->alignment, alignment, g);
    ld_set_value(number(size), ld_mod_var('S', g, nullptr));
    return g;
  }

  // Merging needs the module's sizes, so the module variables are released only after it. Clearing
  // the map lets the next module register its own section numbers from the start.
  void end_of_module() {
    ld_check_publics();
    ld_sections_merge();
    ld_mod_vars_release();
    ld_section_map_clear();
  }

  // A value that is not a plain number fails the test and gives 0.
  uint32_t link_size(uint16_t g) {
    uint32_t size = 0;
    EXPECT_TRUE(ld_number_value(ld_var(i3e_var_find('S', g))->value, &size));
    return size;
  }

  FILE *messages_ = nullptr;
  char *buffer_ = nullptr;
  size_t size_ = 0;
  InputEntry *first_ = nullptr, *second_ = nullptr;
};

TEST_F(LdSect, ConcatenatedSectionsArePaddedAndAdvanced) {
  uint16_t g = module_part(first_, "code", "CRX", 4, 3);
  end_of_module();
  module_part(second_, "code", "CRX", 4, 3);
  MUFOM *pub = i3e_i_by_name("p", nullptr);
  ld_mod_var('I', 32, pub);
  ld_set_value(add(variable('R', g), number(1)), pub);
  end_of_module();
  // The first part ends at 3 and is padded to 4 for the alignment, then 3 more bytes follow: 3 + 1
  // + 3 = 7. The second part thus starts at 4, which puts its R + 1 at 5.
  EXPECT_EQ(link_size(g), 7u);
  EXPECT_EQ(messages(), "");

  // The public at R + 1 of the second part is L + 5.
  MUFOM *address = i3e_var_get('L', g, nullptr, nullptr);
  // With the section placed at 0x100 the public becomes a plain number, 0x100 + 5.
  ld_set_value(number(0x100), address);
  ld_eval_publics();
  uint32_t value = 0;
  ASSERT_TRUE(ld_number_value(ld_var(pub)->value, &value));
  EXPECT_EQ(value, 0x105u);

  // Pass 2: each module advances R by 4 (3 and the next module's padding of 1;
  // 3 aligned up to 4).
  ld_settings().pass = 2;
  for (InputEntry *entry : {first_, second_}) {
    ld_settings().current = entry;
    // The module variables are released at the end of each round, so the size is set again for
    // each input.
    ld_set_value(number(3), ld_mod_var('S', g, nullptr));
    char *bytes = nullptr;
    size_t n = 0;
    FILE *out = open_memstream(&bytes, &n);
    ld_write_reloc_advance(out);
    std::fclose(out);
    // 0xD2 is the code that variable() computes for R, and the 0x04 is the advance.
    EXPECT_EQ(std::string(bytes, n), std::string("\xE2\xD2\x01\xD2\x01\x04\xA5", 7)) << entry->name;
    std::free(bytes);
    ld_mod_vars_release();
  }
}

TEST_F(LdSect, EqualAndMaximumSizes) {
  uint16_t e = module_part(first_, "eq", "ER", 1, 4);
  uint16_t m = module_part(first_, "max", "MR", 1, 4);
  // Only the map is cleared. The sizes of 4 given by module_part are still there for end_of_module
  // to merge.
  ld_section_map_clear();
  ld_section_register("eq", 1, "ER");
  ld_section_register("max", 2, "MR");
  end_of_module();
  ld_settings().current = second_;
  ld_section_register("eq", 1, "ER");
  ld_section_register("max", 2, "MR");
  // The second module brings 6 against 4. The section with E reports the difference and keeps 4,
  // while the one with M grows to the larger size.
  ld_set_value(number(6), ld_mod_var('S', e, nullptr));
  ld_set_value(number(6), ld_mod_var('S', m, nullptr));
  end_of_module();
  EXPECT_NE(messages().find("E213 (0) b.obj: Section <eq> does not have the same size"),
            std::string::npos)
      << messages();
  EXPECT_EQ(link_size(e), 4u);
  EXPECT_EQ(link_size(m), 6u);
}

TEST_F(LdSect, UnnamedSectionsAndAttributeClash) {
  ld_settings().current = first_;
  // Sections without a name get a generated one that starts with a blank and counts from 0.
  uint16_t a = ld_section_register(nullptr, 1, "CR");
  uint16_t b = ld_section_register(nullptr, 2, "CR");
  EXPECT_STREQ(i3e_section_at(a)->name, " generated0");
  EXPECT_STREQ(i3e_section_at(b)->name, " generated1");
  ld_section_reset_unnamed();
  ld_section_register("x", 3, "CR");
  // The name and number match the section before, but W in place of R makes the attributes differ.
  ld_section_register("x", 3, "CW");
  EXPECT_NE(messages().find("E202 (0) a.obj: Section x does not have the same attributes"),
            std::string::npos);
  ld_set_value(number(1), ld_mod_var('S', a, nullptr));
  ld_set_value(number(1), ld_mod_var('S', b, nullptr));
  ld_set_value(number(1), ld_mod_var('S', i3e_section_index("x"), nullptr));
}

TEST_F(LdSect, PublicsReferringToEachOtherAreRecursive) {
  ld_settings().current = first_;
  MUFOM *p = i3e_i_by_name("p", nullptr);
  MUFOM *q = i3e_i_by_name("q", nullptr);
  ld_set_value(add(variable('I', p->index, q), number(1)), p);
  ld_set_value(add(variable('I', q->index, p), number(1)), q);
  // Stored crosswise: p = q + 1, q = p + 1.
  ld_var(p)->value->op.first->var.rec = q;
  // Evaluating p now needs q and q needs p, so neither can become a number and the evaluation must
  // stop with a message.
  ld_var(q)->value->op.first->var.rec = p;
  ld_eval_publics();
  EXPECT_NE(messages().find("E224 (0) a.obj: Recursive assignment on"), std::string::npos)
      << messages();
  EXPECT_EQ(ld_settings().exit_state, LD_STATE_ERRORS);
  // The exit state is shared and TearDown does not reset it, so the expected error would otherwise
  // reach later tests.
  ld_settings().exit_state = LD_STATE_SUCCESS;
}

TEST_F(LdSect, PublicWithSizeReferenceOrNoValue) {
  ld_settings().current = first_;
  uint16_t g = ld_section_register("d", 1, "CR");
  MUFOM *p = i3e_i_by_name("p", nullptr);
  MUFOM *q = i3e_i_by_name("q", nullptr);
  ld_mod_var('I', 32, p);
  ld_mod_var('I', 33, q);
  // The address of a public may not depend on a section size, hence E204 for p. The other public,
  // q, is never given a value and gets E222.
  ld_set_value(add(variable('S', g), number(1)), p);
  ld_set_value(number(0), ld_mod_var('S', g, nullptr));
  end_of_module();
  std::string text = messages();
  EXPECT_NE(text.find("E204 (0) a.obj: Illegal reference in address of p"), std::string::npos)
      << text;
  EXPECT_NE(text.find("E222 (0) a.obj: Address of <q> not defined"), std::string::npos) << text;
  ld_settings().exit_state = LD_STATE_SUCCESS;
}

// Of the three externals only ext is reported. The __lc_ name and the one flagged as having a
// default are left out, and their longer names do not widen the name column either.
TEST_F(LdSect, UnresolvedReportSkipsLocatorNames) {
  MUFOM *x = i3e_x_by_name("ext", nullptr);
  ld_var(x)->referrer = second_;
  MUFOM *lc = i3e_x_by_name("__lc_very_long_locator_name", nullptr);
  ld_var(lc)->referrer = second_;
  MUFOM *weak = i3e_x_by_name("weak_and_long_name", nullptr);
  weak->flags |= LD_EXTERNAL_DEFAULT;
  ld_settings().current = nullptr;
  EXPECT_EQ(ld_report_unresolved(), 1);
  int indent = ld_indent_width();
  // The heading has 44 characters, and 30 blanks fill it to the line width of 74.
  std::string expected = "quib E208 (0): Found unresolved external(s):" + std::string(30, ' ') +
                         "\n" + std::string(static_cast<size_t>(indent), ' ') + "ext - (b.obj)\n";
  EXPECT_EQ(messages(), expected);
  ld_settings().exit_state = LD_STATE_SUCCESS;
}

// Numbers below 0x80 are one byte. Larger ones follow a byte of 0x80 plus their length, high byte
// first, so 0x1234 becomes 82 12 34. The exception is 0xFFFF, written as eight bytes of ones and
// read back as 0xFFFF.
TEST(LdNametab, IndexNumbers) {
  struct Case {
    uint16_t index;
    std::string bytes;
  } cases[] = {
      {0x7F, "\x7F"},
      {0x80, "\x81\x80"},
      {0x1234, "\x82\x12\x34"},
      {0xFFFF, "\x88\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
  };
  for (const Case &c : cases) {
    uint8_t buffer[16];
    uint8_t *p = buffer;
    ld_emit_index(&p, c.index);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(p - buffer)),
              c.bytes);
    const uint8_t *q = buffer;
    EXPECT_EQ(ld_read_index(&q), c.index);
    // The reader must stop exactly where the writer did, or whatever follows the index would be
    // misread.
    EXPECT_EQ(q, p);
  }
}

TEST(LdNametab, NamesGetOneRecord) {
  EXPECT_EQ(ld_name_hash("ab"), 102u);
  MUFOM *a = ld_name_get("alpha");
  EXPECT_EQ(ld_name_get("alpha"), a);
  EXPECT_EQ(ld_name_find("beta"), nullptr);
  // A thousand further names must not move a record already handed out, since callers keep the
  // pointer.
  for (int i = 0; i < 1000; ++i) ld_name_get(("n" + std::to_string(i)).c_str());
  EXPECT_EQ(ld_name_find("alpha"), a);
  EXPECT_STREQ(ld_name_find("n999")->name, "n999");
}

}  // namespace
