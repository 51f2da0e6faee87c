// Shared set-up of the expression, symbol and range tests: the E0R88 target,
// a message list behind the global context, and builders of expression trees;
// below it the set-ups of the tests that put items into sections.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_function.h"
#include "asm_items.h"
#include "asm_main.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "e0r88_target.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "mmi.h"
#include "strbuf.h"

class AsmExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ctx = asm_ctx;
    ctx = AsmContext{};
    target = TargetDescription{};
    e0r88_fill_target(&target);
    e0r88_reset();
    ctx.target = &target;
    tool = strbuf_from_cstr("pilg");
    ctx.base_name = strbuf_from_cstr("t");
    linemap_init(&ctx.line_map);
    linemap_add(&ctx.line_map, 1, 1, "t.asm");
    ctx.diag = diag_create(tool, target.hooks.message, &ctx.line_map);
    asm_ctx = &ctx;
    i3e_init(static_cast<int>(sizeof(SymbolRecord)), nullptr, nullptr, sym_init, sym_free_parts);
    i3e_section_setup(static_cast<int>(sizeof(SectionRecord)), nullptr, nullptr);
    expr_random_reset();
  }
  void TearDown() override {
    // Values first: they hold references to other records.
    for (int letter = 'A'; letter <= 'Z'; ++letter)
      sym_walk_letter(
          letter, [](SymbolRecord *s, void *) { sym_free_parts(&s->m); }, nullptr);
    i3e_var_reset();
    i3e_section_free_all();
    diag_destroy(ctx.diag);
    linemap_free(&ctx.line_map);
    strbuf_free(ctx.base_name);
    strbuf_free(tool);
    asm_ctx = saved_ctx;
  }

  // All messages recorded so far, as printed, and cleared.
  std::string messages() {
    FILE *f = std::tmpfile();
    diag_flush(ctx.diag, f);
    std::string s;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    diag_clear(ctx.diag);
    return s;
  }

  static EXPR_N *num(int32_t v) { return expr_new_number(v); }
  static EXPR_N *unum(uint32_t v) {
    EXPR_N *n = i3e_node_alloc();
    i3e_num_from_u32(v, n);
    return n;
  }
  static EXPR_N *real(double v) { return expr_new_real(v); }
  static EXPR_N *str(const char *s) {
    return expr_new_string(s, static_cast<int>(std::string(s).size()));
  }
  static EXPR_N *op(uint16_t kind, EXPR_N *a, EXPR_N *b = nullptr) {
    return expr_new_op(kind, a, b);
  }
  // A call node as the parser builds it: the arguments in a balanced pair tree.
  static EXPR_N *call(uint16_t kind, std::initializer_list<EXPR_N *> args) {
    for (EXPR_N *a : args) i3e_push_expr(a);
    i3e_apply_function(kind, static_cast<int>(args.size()));
    return i3e_pop();
  }
  // A variable node of a symbol.
  static EXPR_N *var(SymbolRecord *s) {
    i3e_push_mufom(&s->m);
    return i3e_pop();
  }
  // A new code section, not yet numbered in the object (id -1): its index.
  static int code_section(const char *name) {
    int status = 0;
    int index = i3e_section_define(name, I3E_SA1_X, 0, 0, 0, &status, 0);
    sect_at(index)->id = -1;
    return index;
  }
  // Folds with the library evaluator (reals and strings stay).
  static int fold(EXPR_N *e) { return i3e_evaluate(e, expr_symbol_value, i3e_store()); }
  static std::string text(EXPR_N *e, int mode = 0) { return strbuf_cstr(expr_to_text(e, mode)); }
  static int64_t value(const EXPR_N *e) { return static_cast<int64_t>(i3e_num_get(e)); }
  // The number bytes of a node, most significant first, as hex.
  static std::string bytes(const EXPR_N *e) {
    int n = i3e_num_kind_len(e->kind);
    std::string s;
    char b[4];
    for (int i = 8 - n; i < 8; ++i) {
      std::snprintf(b, sizeof b, "%02X", e->num[i]);
      s += b;
    }
    return s;
  }
  // The bytes of a file from its start, as lower-case hex; the file is closed.
  static std::string file_hex(FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string hex;
    char buf[3];
    for (int c; (c = std::fgetc(f)) != EOF;) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      hex += buf;
    }
    std::fclose(f);
    return hex;
  }

  AsmContext *saved_ctx = nullptr;
  AsmContext ctx{};
  TargetDescription target{};
  StrBuf *tool = nullptr;
};

// Tests of the section directives and the emission pass: the section table with
// the placeholder section current, as before the first section directive.
class AsmPlaceholderTest : public AsmExpressionTest {
 protected:
  void SetUp() override {
    AsmExpressionTest::SetUp();
    i3e_section_setup(static_cast<int>(sizeof(SectionRecord)), sect_record_created,
                      sect_record_freed);
    placeholder = sect_create();
    ctx.section = placeholder;
    ctx.section_index = SECT_PLACEHOLDER;
  }
  void TearDown() override {
    // The payloads first (the section hook drops the blocks without them), after the
    // writer that would append to the blocks.
    for (int i = 1; i < i3e_section_count(); ++i) {
      SectionRecord *s = sect_at(i);
      items_writer_free(s->writer);
      s->writer = nullptr;
      free_blocks(&s->items);
      sect_record_freed(i);
    }
    free_blocks(&placeholder->items);
    sect_destroy(placeholder);
    AsmExpressionTest::TearDown();
  }

  // The blocks of a list with the payloads they own (the assembler keeps them to its end).
  static void free_blocks(ItemList *list) {
    ItemEntry *block = list->first;
    while (block) {
      for (int i = 1; i < ITEM_BLOCK_ENTRIES - 1; ++i)
        if (item_kind(&block[i]) != ITEM_EMPTY) items_entry_free(&block[i]);
      auto *next = reinterpret_cast<ItemEntry *>(block[ITEM_BLOCK_ENTRIES - 1].payload);
      mmi_free(block, long(sizeof(ItemEntry) * ITEM_BLOCK_ENTRIES));
      block = next;
    }
    list->first = nullptr;
  }

  SectionRecord *placeholder = nullptr;
};

// Tests of the item lists: a code section "c" (the test defines more after it); the
// items and writers go before the symbols their expressions refer to.
class AsmCodeSectionTest : public AsmExpressionTest {
 protected:
  void SetUp() override {
    AsmExpressionTest::SetUp();
    expr_install_callbacks();
    i3e_section_setup(static_cast<int>(sizeof(SectionRecord)), sect_record_created,
                      sect_record_freed);
    code = define("c", "XY1");
  }
  void TearDown() override {
    for (int i = 1; i < i3e_section_count(); ++i) {
      SectionRecord *s = sect_at(i);
      items_list_free(&s->items);
      items_writer_free(s->writer);
      s->writer = nullptr;
    }
    AsmExpressionTest::TearDown();
  }

  // A section of the given name and type letters; its index.
  int16_t define(const char *name, const char *letters) {
    SectionDefinition status = SECT_DEFINE_FOUND;
    return sect_define(name, letters, &status, ctx.diag);
  }

  int16_t code = 0;
};
