// Shared set-up of the tests that need only a message list: the tool name, a
// line map and the expression callbacks, as the assembler installs them.
#pragma once

#include <gtest/gtest.h>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "strbuf.h"

class MessageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    expr_install_callbacks();
    linemap_init(&map);
    tool = strbuf_from_cstr("pilg");
    diag = diag_create(tool, nullptr, &map);
  }
  void TearDown() override {
    diag_destroy(diag);
    strbuf_free(tool);
    linemap_free(&map);
  }

  LineMap map{};
  StrBuf *tool = nullptr;
  DiagList *diag = nullptr;
};
