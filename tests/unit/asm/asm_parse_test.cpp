// Statement parser pieces that stand alone: the operator precedence table and
// the argument records with their release.
#include "asm_parse.h"

#include <gtest/gtest.h>

#include "asm_expression.h"
#include "asm_scan.h"
#include "i3e_exp.h"
#include "list.h"
#include "strbuf.h"

namespace {

// Compares op_precedence with a table of operators, then builds argument records and releases
// them. In the second test the records take over the names, texts and expressions put into them,
// and the kind tells the release function how to read the payload, so kind and payload must match.
TEST(ParsePrecedence, BinaryAndUnaryTables) {
  struct Row {
    int unary, token, right, want;
  };
  // A binary operator asked for with right set answers one level higher, '+' 10 instead of 9,
  // which groups 9-4-3 as (9-4)-3; unary operators stay at 11 either way.
  const Row rows[] = {
      {0, TK_OROR, 0, 1}, {0, TK_ANDAND, 0, 2}, {0, '|', 0, 3},   {0, '^', 0, 4},
      {0, '&', 0, 5},     {0, TK_EQ, 0, 6},     {0, TK_NE, 0, 6}, {0, '<', 0, 7},
      {0, TK_GE, 0, 7},   {0, TK_SHL, 0, 8},    {0, '-', 0, 9},   {0, '+', 0, 9},
      {0, '*', 0, 10},    {0, '%', 0, 10},      {0, '+', 1, 10},  {0, '/', 1, 11},
      {1, '-', 0, 11},    {1, '~', 1, 11},      {1, '!', 0, 11},  {1, '+', 0, 11},
  };
  for (const Row &r : rows)
    EXPECT_EQ(op_precedence(r.unary, r.token, r.right), r.want) << r.token << " unary " << r.unary;
}

TEST(ParseArgs, ListsAndRecordsReleaseWhatTheyHold) {
  expr_install_callbacks();
  List *list = nullptr;
  dirarg_add(&list, DIRARG_IDENT, strbuf_from_cstr("name"));
  dirarg_add(&list, DIRARG_STRING, strbuf_from_cstr("text"));
  dirarg_add(&list, DIRARG_EXPR, expr_new_number(5));
  // The number travels in the pointer itself, so there is nothing behind it to free.
  dirarg_add(&list, DIRARG_INT, reinterpret_cast<void *>(static_cast<intptr_t>(-3)));
  DirArg *tok =
      dirarg_add(&list, DIRARG_TOKEN, reinterpret_cast<void *>(static_cast<intptr_t>(',')));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list_count(list), 5);
  EXPECT_EQ(tok->token, ',');
  EXPECT_EQ(static_cast<DirArg *>(list_first(list, nullptr))->kind, DIRARG_IDENT);
  dirarg_free_list(list);  // leak checking covers the names, texts and expressions

  CtlArg *data = ctlarg_new();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->kind, 0);
  data->kind = CTL_BYTES;
  List *values = list_new();
  list_insert(values, 1, expr_new_number(1), nullptr);
  list_insert(values, 1, expr_new_number(2), nullptr);
  // For CTL_BYTES word[0] holds a list of expressions, for CTL_SPACE below a single one.
  data->word[0] = reinterpret_cast<intptr_t>(values);
  ctlarg_free(data);
  CtlArg *space = ctlarg_new();
  space->kind = CTL_SPACE;
  space->word[0] = reinterpret_cast<intptr_t>(expr_new_number(9));
  ctlarg_free(space);
  CtlArg *equ = ctlarg_new();
  // No word is filled in here: the release must accept an equate without a payload.
  equ->kind = CTL_EQUATE;
  ctlarg_free(equ);
}

}  // namespace
