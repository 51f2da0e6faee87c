// Record writer: number, name and record items, LR sharing, counting mode and
// expression trees, byte for byte.
#include "i3e_low.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte output into a vector; a vector that holds `limit` bytes fails further bytes.
struct Sink {
  Bytes bytes;
  size_t limit = SIZE_MAX;
};

// The ctx pointer is whatever the caller hands to the i3e_write functions as their last argument,
// here the address of a Sink. The limit is tested before the push, so with limit 2 two bytes are
// stored and the third call returns -1.
int sink_put(int byte, void *ctx) {
  auto *s = static_cast<Sink *>(ctx);
  if (s->bytes.size() >= s->limit) return -1;
  s->bytes.push_back(static_cast<uint8_t>(byte));
  return byte;
}

// The writer callback, the remembered LR, the IEEE mode, the expression stack and the variable
// store are library-wide state, so the fixture puts them back around every test. A test may change
// them freely without passing them on to the next one.
class RecordWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setting a writer hands back the previous one, which TearDown needs to put back.
    old_ = i3e_set_writer(sink_put);
    i3e_lr_reset();
    i3e_ieee_mode = 0;
  }
  void TearDown() override {
    i3e_set_writer(old_);
    i3e_lr_reset();
    i3e_ieee_mode = 0;
    while (i3e_stack_depth() > 0) i3e_expr_free(i3e_pop());
    // The stack must be emptied first: freeing a node gives up its reference to a variable record,
    // and that record has to exist at that moment.
    i3e_var_reset();
  }
  Sink sink_;
  I3E_PUTBYTE old_ = nullptr;
};

// Values up to 0x7F are their own single byte. Larger ones get a lead byte of 0x80 plus the byte
// count, then the value with its high byte first: 0x1234 becomes 82 12 34. Cutting to 16 bits
// turns -1 into 0xFFFF and 0x10005 into 5.
TEST_F(RecordWriter, NumberItems) {
  struct Case {
    int value;
    Bytes expect;
  };
  const Case cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x80}},
      {0xFF, {0x81, 0xFF}},
      {0x100, {0x82, 0x01, 0x00}},
      {0x1234, {0x82, 0x12, 0x34}},
      {-1, {0x82, 0xFF, 0xFF}},
      {0x10005, {0x05}},  // only the low 16 bits count
  };
  for (const Case &c : cases) {
    Sink s;
    EXPECT_EQ(i3e_write_number(c.value, &s), static_cast<int>(c.expect.size())) << c.value;
    EXPECT_EQ(s.bytes, c.expect) << c.value;
  }
}

// Same layout as the 16-bit form, but nothing is cut off: the count grows to the fewest bytes that
// hold the value, so 0x12345 takes three bytes after 0x83.
TEST_F(RecordWriter, Number32Items) {
  struct Case {
    uint32_t value;
    Bytes expect;
  };
  const Case cases[] = {
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x80}},
      {0xFFFF, {0x82, 0xFF, 0xFF}},
      {0x12345, {0x83, 0x01, 0x23, 0x45}},
      {0x80000000u, {0x84, 0x80, 0x00, 0x00, 0x00}},
  };
  for (const Case &c : cases) {
    Sink s;
    EXPECT_EQ(i3e_write_number32(c.value, &s), static_cast<int>(c.expect.size())) << c.value;
    EXPECT_EQ(s.bytes, c.expect) << c.value;
  }
}

// The length is one byte up to 0x7F, then 0xDE with one length byte, then 0xDF with two, high byte
// first. For example 300 is 0x012C and gives DF 01 2C.
TEST_F(RecordWriter, NameLengthForms) {
  struct Case {
    size_t len;
    Bytes head;
  };
  const Case cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {200, {0xDE, 0xC8}},
      {300, {0xDF, 0x01, 0x2C}},
      {65535, {0xDF, 0xFF, 0xFF}},
  };
  for (const Case &c : cases) {
    std::string name(c.len, 'n');
    Sink s;
    // The result counts the length prefix as well as the text: a name of 200 characters returns
    // 202.
    EXPECT_EQ(i3e_write_name(name.c_str(), &s), static_cast<int>(c.head.size() + c.len));
    // This has to stop the test on a mismatch, because the iterator arithmetic below would run
    // past the end of a shorter vector.
    ASSERT_EQ(s.bytes.size(), c.head.size() + c.len) << c.len;
    EXPECT_EQ(Bytes(s.bytes.begin(), s.bytes.begin() + c.head.size()), c.head) << c.len;
    EXPECT_EQ(std::string(s.bytes.begin() + c.head.size(), s.bytes.end()), name);
  }
  Sink s;
  // A null name is written like an empty one, as a single zero length byte.
  EXPECT_EQ(i3e_write_name(nullptr, &s), 1);
  EXPECT_EQ(s.bytes, Bytes{0x00});
}

// 65536 is one more than two length bytes can express. The check comes before any output, so the
// sink stays empty.
TEST_F(RecordWriter, NameTooLongForItsLengthIsRefused) {
  std::string name(65536, 'n');
  EXPECT_EQ(i3e_write_name(name.c_str(), &sink_), 0);
  EXPECT_TRUE(sink_.bytes.empty());
  EXPECT_EQ(i3e_write_name(name.c_str(), nullptr), 0);  // also when only counting
}

// Zero reports failure even if some bytes were already accepted. With limit 2 the length byte 6
// and the 'a' go out and the 'b' fails; the partial output is not taken back.
TEST_F(RecordWriter, FailingOutputGivesZero) {
  sink_.limit = 2;
  EXPECT_EQ(i3e_write_name("abcdef", &sink_), 0);
  Sink s;
  s.limit = 1;
  EXPECT_EQ(i3e_write_number32(0x12345, &s), 0);
  Sink t;
  t.limit = 0;
  EXPECT_EQ(i3e_write_record(I3E_REC_BB1, &t), 0);
}

// The BB kinds take two bytes, 0xF8 and then the part number, so BB10 is F8 0A. A kind that is not
// known, such as 999 or 256, falls back to 0xE0, the code of MB.
TEST_F(RecordWriter, RecordCodes) {
  struct Case {
    int kind;
    Bytes expect;
  };
  const Case cases[] = {
      {I3E_REC_MB, {0xE0}},
      {I3E_REC_AD, {0xEC}},
      {I3E_REC_NN, {0xF0}},
      {I3E_REC_WX, {0xF4}},
      {I3E_REC_ME, {0xE1}},
      {I3E_REC_BB1, {0xF8, 0x01}},
      {I3E_REC_BB10, {0xF8, 0x0A}},
      {I3E_REC_BB11, {0xF8, 0x0B}},
      {I3E_REC_BB2, {0xF8, 0x02}},
      {I3E_REC_BB0, {0xF8, 0x00}},
      {I3E_REC_BE, {0xF9}},
      {I3E_REC_CO, {0xEA}},
      {I3E_REC_LX, {0xF6}},
      {I3E_REC_SECT_MAU, {0xFB}},
      {999, {0xE0}},
      {256, {0xE0}},
  };
  for (const Case &c : cases) {
    Sink s;
    EXPECT_EQ(i3e_write_record(c.kind, &s), static_cast<int>(c.expect.size())) << c.kind;
    EXPECT_EQ(s.bytes, c.expect) << c.kind;
  }
}

TEST_F(RecordWriter, CountingModeWritesNothing) {
  EXPECT_EQ(i3e_write_record(I3E_REC_MB, nullptr), 1);
  EXPECT_EQ(i3e_write_record(I3E_REC_BB1, nullptr), 2);
  EXPECT_EQ(i3e_write_number32(0x12345, nullptr), 4);
  EXPECT_EQ(i3e_write_name("abc", nullptr), 4);
  // An LR code counts nothing while no LR is remembered, one byte otherwise.
  EXPECT_EQ(i3e_write_record(I3E_REC_LR, nullptr), 0);
  // A real write makes this LR the remembered one, which is why the same counting call gives 0
  // before it and 1 after it.
  EXPECT_EQ(i3e_write_record(I3E_REC_LR, &sink_), 1);
  EXPECT_EQ(i3e_write_record(I3E_REC_LR, nullptr), 1);
}

// The second LR adds no byte because the first is still open; the LD closes it, so the next LR
// writes its code again. That makes E4 ED E4 out of four calls.
TEST_F(RecordWriter, ConsecutiveLrRecordsShareOneCode) {
  i3e_write_record(I3E_REC_LR, &sink_);
  i3e_write_record(I3E_REC_LR, &sink_);
  i3e_write_record(I3E_REC_LD, &sink_);
  i3e_write_record(I3E_REC_LR, &sink_);
  EXPECT_EQ(sink_.bytes, (Bytes{0xE4, 0xED, 0xE4}));
  // Records on another context do not end this context's LR.
  Sink other;
  i3e_write_record(I3E_REC_LD, &other);
  i3e_write_record(I3E_REC_LR, &sink_);
  EXPECT_EQ(sink_.bytes.size(), 3u);
}

// A letter is 0xC0 plus its low five bits, so case is lost: 'X' is 0x58 and gives D8, 'n' is 0x6E
// and gives CE. An operator goes out unchanged.
TEST_F(RecordWriter, LettersAndOperators) {
  i3e_write_letter('X', &sink_);
  i3e_write_letter('n', &sink_);
  i3e_write_operator(0xA5, &sink_);
  EXPECT_EQ(sink_.bytes, (Bytes{0xD8, 0xCE, 0xA5}));
}

// 0xC0 is the first value above the accepted range. The pattern is matched against the message on
// stderr, so rewording the condition in the writer breaks this test.
TEST_F(RecordWriter, OperatorOutsideTheFunctionCodesStops) {
  EXPECT_DEATH(i3e_write_operator(0xC0, &sink_), "operation < 0xc0 && operation >= 0x90");
}

// Operands come before their operator: X33 is D8 21, then 03, then A5 for the addition. Writing
// does not consume the tree, so it can be counted afterwards, and the popped tree belongs to the
// test until it is freed.
TEST_F(RecordWriter, ExpressionInPostfixOrder) {
  i3e_push_variable('X', 33);
  i3e_push_u32(3);
  i3e_apply_operator(EXPR_ADD);
  EXPR_N *e = i3e_pop();
  EXPECT_EQ(i3e_write_expr(e, &sink_), 4);
  EXPECT_EQ(sink_.bytes, (Bytes{0xD8, 0x21, 0x03, 0xA5}));
  EXPECT_EQ(i3e_write_expr(e, nullptr), 4);
  EXPECT_EQ(i3e_write_expr(nullptr, &sink_), 0);
  i3e_expr_free(e);
}

// A number with a set length keeps it: 6 in one byte is written 81 06, not the short 06. An empty
// node writes 80. The nodes are local objects and must not go to i3e_expr_free.
TEST_F(RecordWriter, NumberFormFollowsTheKind) {
  EXPR_N n{};
  i3e_num_set_len(&n, 6, 1);  // a one-byte number of kind 0x81
  i3e_write_expr(&n, &sink_);
  EXPR_N empty{};
  empty.kind = EXPR_EMPTY;
  i3e_write_expr(&empty, &sink_);
  EXPR_N big{};
  i3e_num_set_len(&big, 0x1122334455667788ull, 8);
  i3e_write_expr(&big, &sink_);
  EXPECT_EQ(sink_.bytes,
            (Bytes{0x81, 0x06, 0x80, 0x88, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  Sink strict;
  i3e_ieee_mode = 1;  // numbers longer than 4 bytes keep their low 4 bytes
  i3e_write_expr(&big, &strict);
  EXPECT_EQ(strict.bytes, (Bytes{0x84, 0x55, 0x66, 0x77, 0x88}));
}

// Duplicate and exchange are written as function codes, 93 and 94, and not carried out on the
// operands. After the exchange, 1 and 2 still appear in the order they were pushed.
TEST_F(RecordWriter, DuplicateAndExchange) {
  i3e_push_variable('X', 33);
  i3e_apply_operator(EXPR_DUP);
  i3e_apply_operator(EXPR_ADD);
  EXPR_N *dup = i3e_pop();
  i3e_write_expr(dup, &sink_);
  EXPECT_EQ(sink_.bytes, (Bytes{0xD8, 0x21, 0x93, 0xA5}));
  i3e_expr_free(dup);

  Sink s;
  i3e_push_u32(1);
  i3e_push_u32(2);
  i3e_apply_operator(EXPR_EXCH);
  i3e_apply_operator(EXPR_SUB);
  EXPR_N *ex = i3e_pop();
  i3e_write_expr(ex, &s);
  EXPECT_EQ(s.bytes, (Bytes{0x01, 0x02, 0x94, 0xA6}));
  i3e_expr_free(ex);
}

TEST_F(RecordWriter, PairNodesWriteOnlyTheirOperands) {
  i3e_push_u32(1);
  i3e_push_u32(2);
  i3e_push_u32(3);
  EXPR_N *f = i3e_apply_function(EXPR_COND, 3);
  // The function node is still on the stack as well as in f. Without this pop, both the free below
  // and TearDown would free it.
  i3e_pop();
  i3e_write_expr(f, &sink_);
  EXPECT_EQ(sink_.bytes, (Bytes{0x01, 0x02, 0x03, 0xB8}));
  i3e_expr_free(f);
}

// With width 2 the index 33 is written 82 00 21, padded to the full width even though it would fit
// in one byte.
TEST_F(RecordWriter, WidthModeWritesIndexesAtTheNodeWidth) {
  i3e_push_variable('N', 33);
  i3e_set_top_width(2);
  EXPR_N *v = i3e_pop();
  i3e_write_expr_width(v, &sink_);
  EXPECT_EQ(sink_.bytes, (Bytes{0xCE, 0x82, 0x00, 0x21}));
  Sink plain;
  i3e_write_expr(v, &plain);  // the width counts only in width mode
  EXPECT_EQ(plain.bytes, (Bytes{0xCE, 0x21}));
  i3e_expr_free(v);

  Sink narrow;
  i3e_push_variable('N', 0x1234);
  i3e_set_top_width(1);  // cut to the width
  v = i3e_pop();
  i3e_write_expr_width(v, &narrow);
  EXPECT_EQ(narrow.bytes, (Bytes{0xCE, 0x81, 0x34}));
  i3e_expr_free(v);
}

TEST_F(RecordWriter, VariableLetterComesFromItsRecord) {
  MUFOM *rec = nullptr;
  int created = 0;
  rec = i3e_var_get('I', 40, nullptr, &created);
  ASSERT_NE(rec, nullptr);
  EXPR_N node{};
  node.kind = EXPR_VAR0 + ('X' & 31);  // the node's own letter is not the record's
  node.var.index = 40;
  node.var.rec = rec;
  i3e_write_expr(&node, &sink_);
  EXPECT_EQ(sink_.bytes, (Bytes{0xC9, 0x28}));
}

// The whole tree needs seven bytes: D8 21 83 01 23 45 A5. With limit 3 the failure falls inside
// the number, and it must reach the caller as 0, not as the count so far.
TEST_F(RecordWriter, FailureInsideATreeGivesZero) {
  i3e_push_variable('X', 33);
  i3e_push_u32(0x12345);
  i3e_apply_operator(EXPR_ADD);
  EXPR_N *e = i3e_pop();
  sink_.limit = 3;
  EXPECT_EQ(i3e_write_expr(e, &sink_), 0);
  i3e_expr_free(e);
}

}  // namespace
