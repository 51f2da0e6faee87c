// E0R88 keyword rows: registers and conditions (TK_REGISTER) and the
// target's built-in functions (TK_FUNCTION).
#include "e0r88_keyword.h"

#include "asm_expression.h"
#include "asm_keyword.h"
#include "asm_scan.h"

// The code field stays 0, so register and condition rows differ from one another only in their
// name.
#define E0R88_REG(n) \
  { n, TK_REGISTER, KW_REGISTER, 0, nullptr }
// Here c is the code that tells the functions apart, for example 434 for @high.
#define E0R88_FN(n, c) \
  { n, TK_FUNCTION, KW_FUNCTION, c, nullptr }

// The extern declaration in the header gives this table external linkage, which constexpr alone
// would not. That declaration has no size, so the null name must stay last to mark the end.
constexpr KeywordEntry e0r88_keywords[] = {
    // registers
    E0R88_REG("a"),
    E0R88_REG("b"),
    E0R88_REG("l"),
    E0R88_REG("h"),
    E0R88_REG("hl"),
    E0R88_REG("ba"),
    E0R88_REG("ix"),
    E0R88_REG("iy"),
    E0R88_REG("nb"),
    E0R88_REG("ep"),
    E0R88_REG("xp"),
    E0R88_REG("yp"),
    E0R88_REG("br"),
    E0R88_REG("sp"),
    // conditions
    E0R88_REG("c"),
    E0R88_REG("nc"),
    E0R88_REG("z"),
    E0R88_REG("nz"),
    E0R88_REG("lt"),
    E0R88_REG("le"),
    E0R88_REG("gt"),
    E0R88_REG("ge"),
    E0R88_REG("v"),
    E0R88_REG("nv"),
    E0R88_REG("p"),
    E0R88_REG("m"),
    E0R88_REG("f0"),
    E0R88_REG("f1"),
    E0R88_REG("f2"),
    E0R88_REG("f3"),
    E0R88_REG("nf0"),
    E0R88_REG("nf1"),
    E0R88_REG("nf2"),
    E0R88_REG("nf3"),
    // built-in functions of the target
    E0R88_FN("@cpag", E0R88_FN_CPAG),
    E0R88_FN("@coff", E0R88_FN_COFF),
    E0R88_FN("@dpag", E0R88_FN_DPAG),
    E0R88_FN("@doff", E0R88_FN_DOFF),
    E0R88_FN("@caddr", E0R88_FN_CADDR),
    E0R88_FN("@daddr", E0R88_FN_DADDR),
    E0R88_FN("@pilg", EXPR_FN_PILG),
    E0R88_FN("@model", E0R88_FN_MODEL),
    E0R88_FN("@high", E0R88_FN_HIGH),
    E0R88_FN("@low", E0R88_FN_LOW),
    {nullptr, 0, 0, 0, nullptr},
};
// 14 registers, 20 conditions and 10 functions make 44, and the end row makes 45; adding or
// removing a row stops the build until this count is changed too.
static_assert(sizeof e0r88_keywords / sizeof e0r88_keywords[0] == 45, "44 rows and the end row");

#undef E0R88_REG
#undef E0R88_FN
