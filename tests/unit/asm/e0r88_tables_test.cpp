// Tests of the E0R88 instruction tables: consistency of every form, word list and
// mnemonic row, and the encodings, cycle counts and word-list texts the tables give.
#include "e0r88_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "asm_image.h"

namespace {

// Forms are numbered from 1 in these tests, so the entry at index 61 is form 62. The pointer must
// point into e0r88_forms, because the number comes from the distance to its start.
int form_number(const InsnTemplate *t) { return int(t - e0r88_forms.data()) + 1; }

// Calls fn on every element of a pattern.
template <typename Fn>
void for_each_element(const PatternElement *p, Fn fn) {
  // The PAT_END element only stops the walk and is never handed to fn.
  for (; p->kind != PAT_END; p++) fn(*p);
}

// The result is 64 bits wide so that callers can shift it by a form size, or mask it with a field
// reaching bit 31, without overflow. A first word of 0 means there is no code word to read.
uint64_t fixed_code(const InsnTemplate &t) { return t.code[0] == 0 ? 0 : t.code[1]; }

// Encodes form n with the words chosen by text (in element order) and the values of the
// expression elements, as the matcher would once every value is known; returns the
// code bytes in address order as hex and the cycle count.
struct Encoded {
  // Stays empty when a word of the case was not found in its list.
  std::string hex;
  int cycles;
};

// Starts from the form's fixed code and base cycles, then walks the pattern once. Each word list
// takes the next entry of words and each expression the next entry of values, so both must be in
// pattern order. Form 42 with CP, BA and 0x1234 gives D43412: the code byte, then the value with
// its low byte first.
Encoded encode(int n, std::vector<std::string> words, std::vector<int32_t> values) {
  const InsnTemplate *t = e0r88_form(n);
  InsnImage *img = insn_image_new(t->size, t->code);
  int cycles = t->cycles;
  size_t wi = 0, vi = 0;
  bool ok = true;
  for_each_element(t->pattern, [&](const PatternElement &e) {
    if (e.kind == PAT_WORD) {
      const WordEntry *chosen = nullptr;
      // Running out of words leaves chosen null, just like a word that is not in the list. Entries
      // of other kinds, such as the error text at the head of an operand list, cannot match.
      for (const WordEntry *w = e.words; w->kind != WORD_END; w++)
        if (w->kind == WORD_WORD && wi < words.size() && words[wi] == w->text) chosen = w;
      // Advances before the failure check, so a missing word does not shift the words of later
      // lists.
      wi++;
      if (chosen == nullptr) {
        ok = false;
        return;
      }
      // A word without a number or without a field puts nothing into the code, but its cycle delta
      // still counts.
      if (chosen->value_kind == VAL_NUMBER && e.field != nullptr)
        insn_put_value(img, e.field->count, e.field->descriptors, uint32_t(chosen->value));
      // One form can cost differently by word: in form 33, CP [HL],#1 takes 4 cycles and ADD
      // [HL],#1 takes 5.
      cycles += chosen->cycle_delta;
    } else if (e.kind == PAT_EXPR) {
      // A negative value wraps to 32 bits and the field keeps its low bits: -3 becomes FFFFFFFD
      // and an 8-bit field holds FD. A case with too few values makes at() throw.
      if (e.field != nullptr)
        insn_put_value(img, e.field->count, e.field->descriptors, uint32_t(values.at(vi)));
      vi++;
    }
  });
  std::string hex;
  char buf[4];
  for (int b = 0; ok && b < t->size / 8; b++) {
    // The image keeps its lowest code word last in the array, and the lowest byte of a word comes
    // first in address order. Byte 0 is therefore bits 0 to 7 of the last word, and a byte 4 would
    // come from the word before it.
    snprintf(buf, sizeof buf, "%02X",
             (img->code[INSN_CODE_WORDS - 1 - b / 4] >> (8 * (b % 4))) & 0xFF);
    hex += buf;
  }
  insn_image_free(img);
  EXPECT_TRUE(ok) << "form " << n << ": a word was not in its list";
  return {hex, cycles};
}

TEST(E0r88Tables, EveryFormIsConsistent) {
  for (int n = 1; n <= E0R88_FORM_COUNT; n++) {
    SCOPED_TRACE("form " + std::to_string(n));
    const InsnTemplate &t = e0r88_forms[n - 1];
    ASSERT_TRUE(t.size == 8 || t.size == 16 || t.size == 24 || t.size == 32);
    // Exactly one code word follows the count, which is what lets fixed_code read code[1] alone.
    ASSERT_EQ(t.code[0], 1u);
    // A 32-bit form is left out because its single word cannot be wider than that. A 16-bit form
    // must have a fixed code below 0x10000.
    if (t.size < 32) {
      EXPECT_EQ(fixed_code(t) >> t.size, 0u) << "code wider than the form";
    }
    EXPECT_EQ(t.alignment, 0);
    EXPECT_EQ(t.flag_nibble, -1);
    EXPECT_NE(t.action, nullptr);
    int max_slot = -1;
    bool first = true;
    for_each_element(t.pattern, [&](const PatternElement &e) {
      if (first) {
        // Every form begins with its mnemonic: a mnemonic word list or a literal.
        EXPECT_TRUE(e.kind == PAT_WORD || e.kind == PAT_LITERAL);
        if (e.kind == PAT_WORD) {
          // Mnemonic lists start without an error entry, while operand lists must have one first;
          // list_error below reads its text from there.
          EXPECT_NE(e.words[0].kind, WORD_ERROR);
        }
        first = false;
      } else if (e.kind == PAT_WORD) {
        EXPECT_EQ(e.words[0].kind, WORD_ERROR) << "operand list without error text";
      }
      EXPECT_TRUE(e.kind == PAT_LITERAL || e.kind == PAT_WORD || e.kind == PAT_EXPR ||
                  e.kind == PAT_NOBLANK);
      if (e.store != nullptr) {
        EXPECT_EQ(e.store->kind, VAL_SLOT);
        // Starting from -1, a form that stores nothing ends with max_slot + 1 equal to 0, the slot
        // count expected of it.
        max_slot = std::max(max_slot, e.store->slot);
      }
      if (e.kind == PAT_EXPR) {
        EXPECT_NE(e.field, nullptr) << "value without field";
      }
      if (e.field == nullptr) return;
      // Inside the lambda a failed ASSERT leaves only this element's visit; the walk goes on with
      // the next one.
      ASSERT_GT(e.field->count, 0);
      EXPECT_EQ(e.field->constraint[0], 0u);
      int width = 0;
      for (int i = 0; i < e.field->count; i++) {
        const FieldDescriptor &d = e.field->descriptors[i];
        EXPECT_GT(d.width, 0);
        // Positions are in bits: a 16-bit field at bit 8 ends at 24 and just fits a 24-bit form.
        EXPECT_LE(d.dest + d.width, t.size) << "field beyond the code";
        EXPECT_LE(d.source + d.width, 32);
        // Fields go where the fixed code has zero bits.
        uint64_t mask = ((uint64_t(1) << d.width) - 1) << d.dest;
        // For width 8 at bit 8 the mask is FF00, so the fixed code must have its second byte zero.
        EXPECT_EQ(fixed_code(t) & mask, 0u) << "field over fixed bits";
        // Ends as the number of value bits the field takes in over all its parts: parts of 8 bits
        // from source bits 0 and 8 give 16.
        width = std::max(width, d.source + d.width);
      }
      if (e.kind == PAT_WORD) {
        for (const WordEntry *w = e.words; w->kind != WORD_END; w++)
          if (w->kind == WORD_WORD && w->value_kind == VAL_NUMBER) {
            // A field of 2 value bits allows words numbered 0 to 3; a larger number would lose its
            // upper bits.
            EXPECT_LT(w->value, 1 << width) << w->text << " does not fit its field";
          }
      }
    });
    EXPECT_EQ(t.slots, max_slot + 1);
    // Condition lists end with the hardware tag and are given to the forms with slots.
    if (t.conditions != nullptr) {
      const ConditionRecord *c = t.conditions;
      while (c->kind != 0) c++;
      // The record with kind 0 ends the list, and it is this closing record that carries the tag.
      EXPECT_EQ(c->tag, COND_TAG_END);
    }
  }
}

TEST(E0r88Tables, ConditionListsOfFarAndPageForms) {
  std::set<int> far = {64, 66, 67, 68, 69, 70, 71, 72};
  for (int n = 1; n <= E0R88_FORM_COUNT; n++) {
    const ConditionRecord *c = e0r88_forms[n - 1].conditions;
    if (far.count(n)) {
      // ASSERT, not EXPECT, because the next lines read through the pointer.
      ASSERT_NE(c, nullptr) << n;
      EXPECT_EQ(c[0].tag, COND_TAG_FAR);
      EXPECT_EQ(c[0].kind, VAL_SLOT);
      EXPECT_EQ(c[0].value, 0);
    } else if (n == 91) {
      // This is the form of LD NB,A, whose condition holds without looking at any operand; form 98
      // below depends on a slot instead.
      EXPECT_EQ(c[0].tag, 0);
      EXPECT_EQ(c[0].kind, VAL_ALWAYS);
    } else if (n == 98) {
      EXPECT_EQ(c[0].tag, 0);
      EXPECT_EQ(c[0].kind, VAL_SLOT);
    } else {
      EXPECT_EQ(c, nullptr) << n;
    }
  }
}

// The texts a form's first element can begin a statement with.
std::vector<std::string> leading_texts(const PatternElement *p) {
  std::vector<std::string> out;
  if (p->kind == PAT_LITERAL) {
    std::string s = p->text;
    // Without a blank, find returns npos and substr keeps the whole literal.
    out.push_back(s.substr(0, s.find(' ')));
  } else if (p->kind == PAT_WORD) {
    for (const WordEntry *w = p->words; w->kind != WORD_END; w++)
      if (w->kind == WORD_WORD) {
        std::string s = w->text;
        // CAR/JR followed without blank by a literal L or S.
        if (p[1].kind == PAT_NOBLANK) s += std::string(p[2].text).substr(0, 1);
        // For the word CAR, a no-blank element and a literal starting with S, the text is CARS.
        out.push_back(s);
      }
  }
  return out;
}

TEST(E0r88Tables, MnemonicTableIsSortedAndEveryRowReachesItsForms) {
  const MnemonicTable &tab = e0r88_mnemonic_table;
  ASSERT_EQ(tab.count, 47);
  std::set<int> used;
  for (int i = 0; i < tab.count; i++) {
    const MnemonicEntry &row = tab.rows[i];
    SCOPED_TRACE(row.text);
    EXPECT_EQ(int(strlen(row.text)), row.length);
    if (i > 0) {
      // Strictly less, so a mnemonic listed twice fails as well as one out of order.
      EXPECT_LT(strcmp(tab.rows[i - 1].text, row.text), 0);
    }
    int forms = 0;
    for (const FormEntry *f = row.forms; f->kind != FORM_END; f++, forms++) {
      const PatternElement *p =
          f->kind == FORM_HARDWARE ? f->hardware->pattern : f->generic->pattern;
      // Generic forms live in another array, so form_number would be meaningless for them.
      if (f->kind == FORM_HARDWARE) used.insert(form_number(f->hardware));
      std::vector<std::string> lead = leading_texts(p);
      bool found = false;
      for (const std::string &s : lead) found = found || s == row.text;
      EXPECT_TRUE(found) << "a form of the row does not begin with the mnemonic";
    }
    EXPECT_GT(forms, 0);
  }
  // Forms shared by several rows count once in the set, so its size equals the form count only
  // when every hardware form is reached.
  EXPECT_EQ(used.size(), size_t(E0R88_FORM_COUNT)) << "a form no mnemonic reaches";
}

TEST(E0r88Tables, FormOrderOfSomeRows) {
  // Hardware forms come out as their positive number and generic ones as negative: index 0 gives
  // -1, index 2 gives -3. An unknown mnemonic gives an empty list.
  auto forms_of = [](const char *text) {
    std::vector<int> out;
    for (int i = 0; i < e0r88_mnemonic_table.count; i++)
      if (strcmp(e0r88_mnemonic_table.rows[i].text, text) == 0)
        for (const FormEntry *f = e0r88_mnemonic_table.rows[i].forms; f->kind != FORM_END; f++)
          out.push_back(f->kind == FORM_HARDWARE ? form_number(f->hardware)
                                                 : -int(f->generic - e0r88_generic_forms) - 1);
    return out;
  };
  EXPECT_EQ(forms_of("CP"), (std::vector<int>{25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                              39, 40, 42, 43, 45, 46}));
  EXPECT_EQ(forms_of("SBC"),
            (std::vector<int>{25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 40, 41}));
  EXPECT_EQ(forms_of("JR"), (std::vector<int>{-1, -2, -3}));
  EXPECT_EQ(forms_of("CARS"), (std::vector<int>{69, 71, 72}));
  EXPECT_EQ(forms_of("LD").size(), 55u);
}

TEST(E0r88Tables, Encodings) {
  struct Case {
    const char *what;
    int form;
    // Holds the mnemonic only where the form picks it from a word list. LD [IY],[IX+2] lists just
    // IY and IX, and JRS is given as JR because its S is a separate literal.
    std::vector<std::string> words;
    // Final field values: for a relative jump the displacement, not the target address.
    std::vector<int32_t> values;
    const char *hex;  // address order
    int cycles;
  };
  const Case cases[] = {
      {"ADC A,#5", 26, {"ADC"}, {5}, "0A05", 2},
      {"XOR A,#5", 26, {"XOR"}, {5}, "3A05", 2},
      {"CPL B", 14, {"CPL", "B"}, {}, "CEA1", 3},
      {"LD [IY],[IX+2]", 104, {"IY", "IX"}, {2}, "CE7802", 2},
      {"PUSH BA", 17, {"PUSH", "BA"}, {}, "A0", 4},
      {"POP BA", 17, {"POP", "BA"}, {}, "A8", 3},
      {"EX BA,SP", 62, {"SP"}, {}, "CB", 3},
      {"LD [SP],BA", 119, {"BA"}, {}, "CF7400", 6},
      {"CP [HL],#1", 33, {"CP"}, {1}, "CE3501", 4},
      {"ADD [HL],#1", 33, {"ADD"}, {1}, "CE0501", 5},
      {"LD SC,A", 88, {"SC"}, {}, "CEC3", 3},
      {"LD BR,A", 88, {"BR"}, {}, "CEC2", 2},
      {"JRS x (+2)", 69, {"JR"}, {2}, "F102", 2},
      {"CARS x (+2)", 69, {"CAR"}, {2}, "F002", 4},
      {"CP BA,#1234H", 42, {"CP", "BA"}, {0x1234}, "D43412", 3},
      {"SUB IY,#1", 43, {"SUB", "IY"}, {1}, "D30100", 3},
      {"JRS NF3,x (-3)", 72, {"JR", "NF3"}, {-3}, "CEEFFD", 3},
      {"CARS LT,x", 72, {"CAR", "LT"}, {0}, "CEF000", 5},
      {"LD A,NB", 89, {"NB"}, {}, "CEC8", 2},
      {"LD YP,A", 90, {"YP"}, {}, "CECF", 2},
      {"LD [1234H],SP", 113, {}, {0x1234}, "CF7C3412", 6},
      {"SBC HL,#-1", 41, {"SBC", "HL"}, {-1}, "CF63FFFF", 4},
      {"LD L,[IY-3]", 103, {"L", "IY"}, {-3}, "CE51FD", 4},
      {"RRC [BR:12H]", 15, {"RRC"}, {0x12}, "CE9E12", 5},
      {"POP ALE", 23, {"POP"}, {}, "CFBD", 14},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Encoded e = encode(c.form, c.words, c.values);
    EXPECT_EQ(e.hex, c.hex);
    EXPECT_EQ(e.cycles, c.cycles);
  }
}

// The error text of the operand word list of element i of form n.
const char *list_error(int n, int i) { return e0r88_forms[n - 1].pattern[i].words[0].text; }

TEST(E0r88Tables, WordListErrorTextsAreKeptAsGiven) {
  EXPECT_STREQ(list_error(25, 2), "expected A or B register");
  // EX BA,rs names BA although the list holds HL, IX, IY and SP.
  EXPECT_STREQ(list_error(62, 1), "expected BA, HL, IX or IY register");
  // Entry 0 is the error text, so entry 4 is the fourth register of form 62.
  EXPECT_STREQ(e0r88_forms[61].pattern[1].words[4].text, "SP");
  // The pe list names NB although it lacks it: LD NB,A goes to form 91.
  const WordEntry *pe = e0r88_forms[89].pattern[1].words;
  EXPECT_STREQ(pe[0].text, "expected NB, EP, XP or YP register");
  // Starts after entry 0, whose text does mention NB.
  for (const WordEntry *w = pe + 1; w->kind != WORD_END; w++) EXPECT_STRNE(w->text, "NB");
  EXPECT_STREQ(list_error(72, 3), "expected a condition code");
  EXPECT_STREQ(list_error(71, 3), "expected the condition code C, NC, Z or NZ");
  EXPECT_STREQ(list_error(92, 3), "expected [HL], [IX] or [IY]");
}

TEST(E0r88Tables, GenericFormsExpandToShortAndLongForms) {
  // Renders an expansion with slot texts given.
  auto render = [](const ExpansionEntry &x, std::vector<std::string> slots) {
    std::string s;
    for (const ExpansionPiece *p = x.pieces; p->kind != 0; p++) {
      // A slot piece holds the index of its text: 0 is the mnemonic, and in the third generic form
      // 1 is the condition, 2 the target and 3 the opposite condition.
      if (p->kind == VAL_SLOT)
        s += slots.at(size_t(p->value));
      else if (p->kind == VAL_CHAR)
        s += char(p->value);
      else if (p->kind == VAL_STRING)
        s += p->text;
    }
    return s;
  };
  const GenericTemplate *g = e0r88_generic_forms;
  EXPECT_EQ(g[0].slots, 2);
  EXPECT_EQ(g[1].slots, 3);
  EXPECT_EQ(g[2].slots, 4);
  EXPECT_EQ(g[2].action, e0r88_action_none);
  EXPECT_EQ(render(g[0].expansions[0], {"JR", "label"}), "\tJRS\tlabel\n");
  EXPECT_EQ(render(g[0].expansions[1], {"JR", "label"}), "\tJRL\tlabel\n");
  EXPECT_EQ(render(g[1].expansions[0], {"CAR", "NZ", "label"}), "\tCARS\tNZ, label\n");
  EXPECT_EQ(render(g[1].expansions[1], {"CAR", "NZ", "label"}), "\tCARL\tNZ, label\n");
  EXPECT_EQ(render(g[2].expansions[0], {"JR", "GE", "far", "LT"}), "\tJRS\tGE, far\n");
  // The long version jumps on the opposite condition over a long jump: for GE, LT skips to ~0,
  // otherwise control falls into JRL far.
  EXPECT_EQ(render(g[2].expansions[1], {"JR", "GE", "far", "LT"}),
            "\tJRS\tLT, ~0\n\tJRL\tfar\n~0:\n");
  // A condition kind of 0 ends the expansions, so there are just the short and the long one.
  EXPECT_EQ(g[0].expansions[2].cond_kind, 0);
  // The cx words of G3 carry their opposite condition.
  const WordEntry *cx = g[2].pattern[2].words;
  std::string pairs;
  for (const WordEntry *w = cx; w->kind != WORD_END; w++) {
    if (w->kind != WORD_WORD) continue;
    pairs += std::string(w->text) + ">";
    // A one-letter opposite such as V is kept as a character in slot_number, a longer one as a
    // string in slot_text.
    pairs +=
        w->slot_kind == VAL_CHAR ? std::string(1, char(w->slot_number)) : std::string(w->slot_text);
    pairs += " ";
  }
  EXPECT_EQ(pairs,
            "LT>GE LE>GT GT>LE GE>LT V>NV NV>V P>M M>P F0>NF0 F1>NF1 F2>NF2 F3>NF3 "
            "NF0>F0 NF1>F1 NF2>F2 NF3>F3 ");
  // Slot 3 is where the long expansion looks for the opposite condition.
  EXPECT_EQ(g[2].pattern[2].store->slot, 3);
}

}  // namespace
