// Scanner: a table of source texts and the tokens they give, line handling
// (line ends, continuation, markers, end of file), DEFINE-free name rules,
// strings, the token ring and the messages the scanner reports.
#include "asm_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_message_fixture.h"
#include "asm_target.h"
#include "e0r88_keyword.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

constexpr TargetSuffix kSuffixes[] = {{'b', 2},  {'B', 2},  {'o', 8},  {'O', 8},
                                      {'q', 8},  {'Q', 8},  {'d', 10}, {'D', 10},
                                      {'h', 16}, {'H', 16}, {0, 0}};

std::string text_of(const StrBuf *b) {
  return b ? std::string(b->start, static_cast<size_t>(strbuf_length(b))) : std::string("<null>");
}

// One token as a short text: I:name, N:value, R:value, S:text, L:label, K:keyword, $:word, or the
// code.
std::string render(const Token *t) {
  switch (t->code) {
    case TK_EOL:
      return "NL";
    case TK_EOF:
      return "EOF";
    case TK_END_INCLUDE:
      return "EOI";
    case TK_IGNORED:
      return "IGN";
    case TK_IDENT:
      return "I:" + text_of(t->text);
    case TK_NUMLABEL:
      return "L:" + text_of(t->text);
    case TK_DOLLAR_WORD:
      return "$:" + text_of(t->text);
    case TK_INTEGER:
      return "N:" + std::to_string(i3e_num_get(t->value));
    case TK_REAL:
      return "R:" + std::to_string(asm_node(t->value)->real);
    case TK_STRING:
      return "S:" + text_of(expr_string_text(t->value));
    default:
      break;
  }
  if (t->keyword) return "K:" + std::string(t->keyword->name);
  if (t->code < 127) return std::string(1, static_cast<char>(t->code));
  return "#" + std::to_string(t->code);
}

class ScanTest : public MessageListTest {
 protected:
  void TearDown() override {
    scanner_destroy(s);
    MessageListTest::TearDown();
  }
  // Opens a scanner over the bytes of src as file t.asm.
  void open(const std::string &src, bool continuation = true) {
    FILE *f = std::tmpfile();
    std::fwrite(src.data(), 1, src.size(), f);
    std::rewind(f);
    s = scanner_create(f, "t.asm", kw_directive_table, kSuffixes, 0, nullptr, nullptr, diag,
                       nullptr, &map);
    ASSERT_NE(s, nullptr);
    kw_register(s->keywords, e0r88_keywords);
    scanner_set_continuation(s, continuation);
  }
  // All tokens up to the end of file, separated by blanks.
  std::string tokens() {
    std::string out;
    for (int i = 0; i < 200; ++i) {
      int code = scanner_next(s);
      if (!out.empty()) out += ' ';
      out += render(scanner_peek(s, 0));
      if (code == TK_EOF) break;
    }
    return out;
  }
  // All recorded message texts with their running lines.
  std::string messages() {
    std::string out;
    for (const DiagEntry *e = diag_first_from_line(diag, 0); e; e = diag_next_entry(diag, e))
      out += std::to_string(e->line) + ":" + e->text + "\n";
    return out;
  }
  Scanner *s = nullptr;
};

struct TokenCase {
  const char *src;
  const char *tokens;
};

const TokenCase kTokens[] = {
    {" MSG 0FFh\n", "K:MSG N:255 NL EOF"},
    {" msg 101b,17q,17o,12d\n", "K:MSG N:5 , N:15 , N:15 , N:12 NL EOF"},
    {"label: LD A,#5 ; comment\n", "I:label : I:LD K:a , # N:5 NL EOF"},
    {"a<>b a!=b <<= << <= >>= >> >= == =\n",
     "K:a #269 K:b K:a #269 K:b #285 #272 #271 #286 #273 #270 #268 = NL EOF"},
    {"x||y&&z |= &= ^= += -= *= /= ++ --\n",
     "I:x #274 I:y #275 K:z #282 #284 #283 #278 #279 #280 #281 #276 #277 NL EOF"},
    {"'AB''C' \"q\"\"x\" 'it''s'\n", "S:AB'C S:q\"x S:it's NL EOF"},
    {"2n 2nd 1P 12p\n", "L:2N L:2N I:d L:1P L:12P NL EOF"},
    // "." may begin a name, so ".5" after the integer 1 is an identifier.
    {"1.5 1e2 1e 19b\n", "N:1 I:.5 R:100.000000 N:1 I:e N:1 N:9 K:b NL EOF"},
    {"1 .. 2\n", "N:1 I:.. N:2 NL EOF"},
    {"ABh 0ABh\n", "I:ABh N:171 NL EOF"},
    {"104,7]9)123456789 1234567890 4294967296 007 12d 12e\n",
     "N:104 , N:7 ] N:9 ) N:123456789 N:1234567890 N:4294967296 N:7 N:12 N:12 I:e NL EOF"},
    {"$LIST ON\n$ list off\n", "K:$LIST I:ON NL K:$LIST I:off NL EOF"},
    {"$NOSUCH\n", "$:$NOSUCH NL EOF"},
    {"x $LIST\n", "I:x $ I:LIST NL EOF"},
    {"@abs @CPAG ENDIF endif\n", "K:@ABS K:@cpag K:ENDIF K:ENDIF NL EOF"},
    {"last line without feed", "I:last I:line I:without I:feed NL EOF"},
    {"a\r\nb\rc\n", "K:a NL K:b NL K:c NL EOF"},
    {"a\nb\x1a", "K:a NL K:b NL EOF"},
    {"a \x1a b\nc\n", "K:a NL EOF"},  // Ctrl-Z ends the file at once
    {"x \\\n y\n", "I:x I:y NL EOF"},
    {"COMMENT ~ skipped\n still ~ x\n", "I:x NL EOF"},
    // A name that is read at once by its first letter: keywords (COMMENT among them) are still
    // found, operators and strings right after it are tokens of their own.
    {"ld.x _a @abs Comment /c/ q\n", "I:ld.x I:_a K:@ABS I:q NL EOF"},
    {"a<=b'c'z;x\nEndif\n", "K:a #271 K:b S:c K:z NL K:ENDIF NL EOF"},
    {"\x03\x7f q\n", "IGN IGN I:q NL EOF"},
    {"a\x81\x40 b\n", "K:a IGN K:b NL EOF"},
};

TEST_F(ScanTest, TokenTable) {
  for (const TokenCase &c : kTokens) {
    SCOPED_TRACE(c.src);
    open(c.src);
    EXPECT_EQ(tokens(), c.tokens);
    scanner_destroy(s);
    s = nullptr;
  }
}

TEST_F(ScanTest, CaseInsensitiveModeUppercasesIdentifiersOnly) {
  open("label LABEL Label 'str'\n");
  scanner_set_case(s, 0);
  EXPECT_EQ(tokens(), "I:LABEL I:LABEL I:LABEL S:str NL EOF");
}

TEST_F(ScanTest, DirectiveKeywordsOnlyWhileAllowed) {
  open("MSG MSG @ABS a\nMSG\n");
  EXPECT_EQ(scanner_next(s), TK_MSG);
  scanner_set_keywords(s, 0);
  EXPECT_EQ(scanner_next(s), TK_IDENT);     // a directive name as an operand
  EXPECT_EQ(scanner_next(s), TK_FUNCTION);  // other kinds everywhere
  EXPECT_EQ(scanner_next(s), TK_REGISTER);
  EXPECT_EQ(scanner_next(s), TK_EOL);  // a line end allows them again
  EXPECT_EQ(scanner_next(s), TK_MSG);
}

TEST_F(ScanTest, RadixChangesUnsuffixedNumbers) {
  open("1010 12 19\n");
  scanner_set_radix(s, 2);
  EXPECT_EQ(tokens().substr(0, 6), "N:10 N");
  scanner_destroy(s);
  open("12 19\n");
  EXPECT_EQ(scanner_set_radix(s, 8), 8);
  EXPECT_EQ(tokens(), "N:10 N:1 9 NL EOF");
}

TEST_F(ScanTest, IntegerNodeKeepsSignificantBytes) {
  open("0 000h 0FFh 1234h 18446744073709551615\n");
  const int kinds[] = {0x81, 0x81, 0x81, 0x82, 0x88};
  for (int k : kinds) {
    scanner_next(s);
    EXPECT_EQ(scanner_peek(s, 0)->value->kind, k);
  }
}

TEST_F(ScanTest, RunningLinesAndContinuation) {
  open("a \\\nb\nc\n");
  EXPECT_EQ(scanner_next(s), TK_REGISTER);
  const char *name;
  long line, running;
  scanner_position(s, &name, &line, &running);
  EXPECT_EQ(running, 1);
  scanner_next(s);  // b, joined
  scanner_next(s);  // end of line
  scanner_next(s);  // c
  scanner_position(s, &name, &line, &running);
  EXPECT_STREQ(name, "t.asm");
  EXPECT_EQ(line, 3);     // the file counted both physical lines
  EXPECT_EQ(running, 2);  // the joined line counts once
}

TEST_F(ScanTest, BackslashAtEndOfFileBecomesBlank) {
  open("a \\\n");
  EXPECT_EQ(tokens(), "K:a NL EOF");
}

TEST_F(ScanTest, LineMarkerRenamesFileAndLines) {
  open("# 10 \"a.c\"\nx\n#line 20\ny\n#pragma err 5 \"e.h\"\nzz\n#pragma other\nw\n# no marker\n");
  std::vector<std::string> where;
  std::vector<std::pair<long, std::string>> positions;  // running line, file:line
  for (int i = 0; i < 40; ++i) {
    int code = scanner_next(s);
    if (code == TK_EOF) break;
    if (code == TK_IDENT) {
      const char *name;
      long line, running;
      scanner_position(s, &name, &line, &running);
      where.push_back(text_of(scanner_peek(s, 0)->text) + "@" + name + ":" + std::to_string(line));
      positions.emplace_back(running, std::string(name) + ":" + std::to_string(line));
    }
  }
  ASSERT_EQ(where.size(), 6u);
  // The line map gives each line the position the scanner gave it, markers or not.
  for (const auto &[running, position] : positions) {
    long line = 0;
    const char *name = "";
    ASSERT_EQ(linemap_lookup(&map, static_cast<uint32_t>(running), &line, &name), 1);
    EXPECT_EQ(std::string(name) + ":" + std::to_string(line), position) << running;
  }
  EXPECT_EQ(where[0], "x@a.c:10");
  EXPECT_EQ(where[1], "y@a.c:20");
  EXPECT_EQ(where[2], "zz@e.h:5");
  EXPECT_EQ(where[3], "w@a.c:24");   // other pragmas clear the error name
  EXPECT_EQ(where[4], "no@a.c:25");  // "# no marker" is an ordinary line
  long line;
  const char *name;
  ASSERT_EQ(linemap_lookup(&map, 2, &line, &name), 1);
  EXPECT_STREQ(name, "a.c");
  EXPECT_EQ(line, 10);
}

TEST_F(ScanTest, LongMarkerNameIsKeptWhole) {
  std::string longname(3000, 'n');  // far beyond any fixed buffer, within a line
  open("# 7 \"" + longname + "\"\nx\n");
  scanner_next(s);
  const char *name;
  long line, running;
  scanner_position(s, &name, &line, &running);
  EXPECT_EQ(std::string(name), longname);
  EXPECT_EQ(line, 7);
}

TEST_F(ScanTest, UnterminatedStringAndBadBytesAreReported) {
  open("'abc\n\x03\n\x83\n");
  EXPECT_EQ(tokens(), "S:abc NL IGN NL IGN NL EOF");
  EXPECT_EQ(messages(),
            "1:E257: unterminated string\n"
            "2:E206: syntax error: control character unexpected\n"
            "3:E206: syntax error: kanji prefix character unexpected\n");
}

TEST_F(ScanTest, TokensAfterEndAreIgnoredWithOneWarning) {
  open(" END\n MSG 1\n x\n");
  EXPECT_EQ(scanner_next(s), TK_END);
  scanner_set_after_end(s);
  EXPECT_EQ(tokens(), "IGN IGN IGN IGN IGN IGN EOF");
  EXPECT_EQ(messages(), "2:W112: text found after END; ignored\n");
}

TEST_F(ScanTest, RingRefusesTheInsertionThatWouldOverwrite) {
  open("a b\n");
  scanner_next(s);
  for (int i = 0; i < SCAN_RING - 1; ++i) ASSERT_EQ(scanner_insert_token(s, TK_INTEGER), 0) << i;
  EXPECT_EQ(scanner_insert_token(s, TK_IDENT), -1);
  // The buffered tokens all survive: 19 inserted zeros, then a, b.
  for (int i = 0; i < SCAN_RING - 2; ++i) ASSERT_EQ(scanner_next(s), TK_INTEGER);
  EXPECT_EQ(scanner_next(s), TK_REGISTER);
  EXPECT_STREQ(scanner_peek(s, 0)->keyword->name, "a");
  EXPECT_EQ(scanner_next(s), TK_REGISTER);
  EXPECT_STREQ(scanner_peek(s, 0)->keyword->name, "b");
}

TEST_F(ScanTest, InsertedTokensCarryFillerValues) {
  open("x\n");
  scanner_next(s);
  ASSERT_EQ(scanner_insert_token(s, TK_STRING), 0);
  EXPECT_EQ(render(scanner_peek(s, 0)), "S:** Inserted String **");
  ASSERT_EQ(scanner_insert_token(s, TK_IDENT), 0);
  EXPECT_EQ(render(scanner_peek(s, 0)), "I:** Inserted Identifier **");
  EXPECT_EQ(render(scanner_peek(s, 1)), "S:** Inserted String **");
  EXPECT_EQ(render(scanner_peek(s, 2)), "I:x");
  EXPECT_EQ(render(scanner_peek(s, 3)), "NL");
  EXPECT_EQ(scanner_peek(s, SCAN_RING), nullptr);
}

TEST_F(ScanTest, PeekAndSkipLine) {
  open("a b c\nd\n");
  scanner_next(s);
  EXPECT_EQ(scanner_peek_code(s, 2), TK_REGISTER);
  EXPECT_STREQ(scanner_rest_text(s, 0), "b c\n");
  scanner_skip_line(s);
  EXPECT_EQ(scanner_next(s), TK_EOL);
  EXPECT_EQ(render(scanner_peek(s, 0)), "NL");
  scanner_next(s);
  EXPECT_EQ(render(scanner_peek(s, 0)), "I:d");
}

// The name a token reads stays the name as it was scanned, whatever then changes or leaves the
// line it stood in before someone looks at the token (the text is made late, see Token).
struct LateNameCase {
  const char *what;
  void (*after)(Scanner *s);  // done after scanner_next read the name "first"
  const char *current;        // the current token then
};

const LateNameCase kLateNames[] = {
    {"line replaced", [](Scanner *s) { scanner_replace_line(s, "other words\n"); }, "I:first"},
    {"line inserted", [](Scanner *s) { scanner_insert_line(s, "NOP"); }, "I:first"},
    {"next line read", [](Scanner *s) { scanner_read_next_line(s); }, "I:first"},
    {"peek past the line's end", [](Scanner *s) { scanner_peek(s, 2); }, "I:first"},
    {"case made blind", [](Scanner *s) { scanner_set_case(s, 0); }, "I:first"},
    {"token inserted", [](Scanner *s) { scanner_insert_token(s, ','); }, ","},
};

TEST_F(ScanTest, NameTextIsTheNameAsScanned) {
  for (const LateNameCase &c : kLateNames) {
    SCOPED_TRACE(c.what);
    open("first\nsecond\nthird\n");
    ASSERT_EQ(scanner_next(s), TK_IDENT);
    c.after(s);
    EXPECT_EQ(render(scanner_peek(s, 0)), c.current);
    if (std::string(c.current) == ",") {
      EXPECT_EQ(render(scanner_peek(s, 1)), "I:first");
    }
    scanner_destroy(s);
    s = nullptr;
  }
  // A case-blind scanner's name is made upper case, however late.
  open("MiXed\n");
  scanner_set_case(s, 0);
  ASSERT_EQ(scanner_next(s), TK_IDENT);
  scanner_set_case(s, 1);
  EXPECT_EQ(render(scanner_peek(s, 0)), "I:MIXED");
}

TEST_F(ScanTest, IncludeResumesOuterFile) {
  open("a\nb\n");
  scanner_next(s);  // a
  FILE *inc = std::tmpfile();
  std::fputs("x", inc);
  std::rewind(inc);
  ASSERT_EQ(scanner_open_file(s, inc, "inc.asm"), 0);
  EXPECT_EQ(tokens(), "NL I:x NL EOI K:b NL EOF");
  EXPECT_EQ(scanner_file_name(s), nullptr);
}

TEST_F(ScanTest, IncludeDepthIsCapped) {
  open("a\n");
  int opened = 1;
  for (; opened < SCAN_MAX_INCLUDE_DEPTH + 5; ++opened) {
    FILE *f = std::tmpfile();
    if (scanner_open_file(s, f, "self.inc") != 0) {
      std::fclose(f);
      break;
    }
  }
  EXPECT_EQ(opened, SCAN_MAX_INCLUDE_DEPTH);
}

TEST_F(ScanTest, InsertedLineEndsAsEndOfFile) {
  open("a\n");
  scanner_insert_line(s, "JRS x");
  EXPECT_EQ(scanner_next(s), TK_IDENT);
  EXPECT_EQ(scanner_next(s), TK_IDENT);
  EXPECT_EQ(scanner_next(s), TK_EOF);  // code 2 delivered as end of file
  EXPECT_EQ(s->sub_line, 1);
}

// A DEFINE table of one symbol X = "5 + Y", Y = "7", for the substitution rules.
const char *fake_define(MacroState *, const char *name) {
  if (std::string(name) == "X") return "5 + Y";
  if (std::string(name) == "Y") return "7";
  return nullptr;
}
// No define_count: the scanner then asks for every name.
const ScanMacroOperations kFakeMacro = {nullptr, nullptr, fake_define, nullptr, nullptr,
                                        nullptr, nullptr, nullptr,     nullptr, nullptr};

TEST_F(ScanTest, DefineSubstitution) {
  open("LD A,X\nUNDEF X X\nDEFINE X 7\n");
  static int state;
  s->macro = reinterpret_cast<MacroState *>(&state);  // any non-null state
  scanner_set_macro_ops(s, &kFakeMacro);
  // The value is scanned once, not substituted again up to the marker.
  EXPECT_EQ(tokens(), "I:LD K:a , N:5 + I:Y NL K:UNDEF I:X I:X NL K:DEFINE I:X N:7 NL EOF");
}

// Second words of statements: told without a scan (the code a peek gives), or left to the
// peek (-1) where scanning them may change the statement, the line or the messages.
struct GlanceCase {
  const char *src;
  bool told;
};

const GlanceCase kGlances[] = {
    {"LD A,#5\n", true},         // a register
    {"JRL far\n", true},         // a name
    {"LD [BR:12],A\n", true},    // a character that begins nothing longer
    {"NOP\n", true},             // the end of the line
    {"NOP  \t\n", true},         // the same after blanks
    {"x: NOP\n", false},         // a label's colon
    {"x EQU 5\n", false},        // a directive keyword
    {"x COMMENT ~ ~\n", false},  // one that reads further lines
    {"JP 1234H\n", false},       // a number
    {"x .5\n", true},            // a name that begins with a dot
    {"x 'str\n", false},         // a string (here with its message)
    {"x -1\n", false},           // an operator's first character
    {"x ; note\n", false},       // a comment
    {"x \x03 y\n", false},       // a control character (with its message)
};

TEST_F(ScanTest, GlanceTellsTheSecondWordAsAPeekDoes) {
  for (const GlanceCase &c : kGlances) {
    SCOPED_TRACE(c.src);
    open(c.src);
    scanner_next(s);
    int told = scanner_glance_code(s);
    int last = s->last_token;
    scanner_skip_line(s);
    std::string after_glance = tokens();
    std::string glance_messages = messages();
    scanner_destroy(s);
    open(c.src);
    scanner_next(s);
    int first = s->last_token;
    int peeked = scanner_peek_code(s, 1);
    if (c.told) {
      EXPECT_EQ(told, peeked);
      EXPECT_EQ(last, s->last_token);
    } else {
      EXPECT_EQ(told, -1);
      EXPECT_EQ(last, first);
    }
    scanner_skip_line(s);
    EXPECT_EQ(after_glance, tokens());
    if (c.told) {
      EXPECT_EQ(glance_messages, messages());
    }
    scanner_destroy(s);
    s = nullptr;
    diag_clear(diag);
  }
}

TEST_F(ScanTest, GlanceLeavesSubstitutionAndInnerLineFeedsToThePeek) {
  open("LD A,X\n");
  static int state;
  s->macro = reinterpret_cast<MacroState *>(&state);
  scanner_set_macro_ops(s, &kFakeMacro);
  scanner_next(s);
  EXPECT_EQ(scanner_glance_code(s), -1);  // any name may be a DEFINE symbol's
  scanner_replace_line(s, "x\ny\n");
  scanner_set_macro_ops(s, nullptr);
  s->macro = nullptr;
  scanner_next(s);
  EXPECT_EQ(scanner_glance_code(s), -1);  // the line goes on after this line feed
  EXPECT_EQ(scanner_peek_code(s, 1), TK_EOL);
}

struct NumberListCase {
  const char *src;
  bool read;
};

const NumberListCase kNumberLists[] = {
    {"DB 1,2,3\n", true},
    {"DB 01H, 0FFh ,17q\n", true},  // radix suffixes, blanks around commas
    {"DB 1,101b\n", false},         // a suffix that is a hex digit too: the full reading
    {"DB 7 ; note\n", true},        // a comment ends the list
    {"DB 1,\n", false},             // a trailing comma
    {"DB ,1\n", false},             // a value left out
    {"DB 1,,2\n", false},
    {"DB 2n,3\n", false},  // a numeric label
    {"DB 12P\n", false},
    {"DB 1+2\n", false},  // an expression
    {"DB 1 2\n", false},
    {"DB 1,'a'\n", false},  // a string after a number: nothing is read
    {"DB 1,X\n", false},
    {"DB 1.5\n", false},   // no plain integer
    {"DB 12HX\n", false},  // a name right after the suffix
    {"DB 4294967296\n", false},
    {"DB\n", false},
    {"DB 1\nDB 2\n", true},
};

// Renders each value as the token table does and frees it.
void collect_value(void *context, EXPR_N *value) {
  auto *out = static_cast<std::string *>(context);
  if (!out->empty()) *out += " , ";
  *out += "N:" + std::to_string(i3e_num_get(value));
  i3e_expr_free(value);
}

TEST_F(ScanTest, NumberListReadsWhatTheTokensWouldGive) {
  for (const NumberListCase &c : kNumberLists) {
    SCOPED_TRACE(c.src);
    open(c.src);
    scanner_next(s);  // the directive
    std::string by_tokens = tokens();
    scanner_destroy(s);
    open(c.src);
    scanner_next(s);
    std::string listed;
    bool read = scanner_read_number_list(s, collect_value, &listed);
    EXPECT_EQ(read, c.read);
    if (read) {
      EXPECT_EQ(s->last_token, TK_INTEGER);
    }
    std::string rest = tokens();
    EXPECT_EQ(listed.empty() ? rest : listed + " " + rest, by_tokens);
    scanner_destroy(s);
    s = nullptr;
  }
}

TEST(ScanKind, NamesOfTokens) {
  EXPECT_STREQ(token_kind_name(' '), "white space");
  EXPECT_STREQ(token_kind_name(','), "\",\"");
  EXPECT_STREQ(token_kind_name(10), "end of line");
  EXPECT_STREQ(token_kind_name(256), "end of file");
  EXPECT_STREQ(token_kind_name(265), "integral number");
  EXPECT_STREQ(token_kind_name(269), "'!='");
  EXPECT_STREQ(token_kind_name(286), "'>>='");
  EXPECT_STREQ(token_kind_name(311), "DB");
  EXPECT_STREQ(token_kind_name(350), "macro identifier");
  EXPECT_STREQ(token_kind_name(295), "token");
  EXPECT_TRUE(is_kanji_lead(0x81));
  EXPECT_TRUE(is_kanji_lead(0xE0));
  EXPECT_FALSE(is_kanji_lead(0xA0));
}

TEST_F(ScanTest, TextModeLeavesTheLineAlone) {
  open("a\n");
  Token *t = token_new();
  EXPECT_EQ(scan_token(s, t, "  foo+1"), 3);
  EXPECT_EQ(render(t), "I:foo");
  EXPECT_EQ(t->column, 2);
  EXPECT_EQ(scan_token(s, t, "0FFh)"), 4);
  EXPECT_EQ(render(t), "N:255");
  EXPECT_EQ(scan_token(s, t, ""), 0);
  EXPECT_EQ(t->code, TK_EOF);
  token_free(t);
  EXPECT_EQ(scanner_next(s), TK_REGISTER);
}

TEST_F(ScanTest, IdentifierLength) {
  open("");
  EXPECT_EQ(identifier_length(s, "ab_1.x+"), 6);
  EXPECT_EQ(identifier_length(s, "1ab"), 0);
  EXPECT_EQ(identifier_length(s, "@x"), 2);
  s->joiner = '-';
  EXPECT_EQ(identifier_length(s, "ab-cd-"), 5);
}

}  // namespace
