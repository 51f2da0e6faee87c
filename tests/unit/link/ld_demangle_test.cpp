// The C++ name demangler.
#include <gtest/gtest.h>

#include <string>

#include "ld_demangle.h"
#include "strbuf.h"

namespace {

// The buffer from ld_display_name belongs to the caller, so its text is copied before the buffer
// is freed.
std::string shown(const char *name) {
  StrBuf *buffer = ld_display_name(nullptr, name);
  std::string text = strbuf_cstr(buffer);
  strbuf_free(buffer);
  return text;
}

// T1 repeats parameter 1 once and N21 repeats it twice, so UlN21 is three unsigned longs. A name
// that does not demangle, such as foo__bar, is shown as stored.
TEST(LdDemangle, StoredAndDisplayedNames) {
  struct Case {
    const char *stored, *displayed;
  } cases[] = {
      {"main", "main"},
      {"f__Fi", "f(int)"},
      {"f__Fv", "f()"},
      {"f__Fie", "f(int, ...)"},
      {"f__FiT1", "f(int, int)"},
      {"f__FPCc", "f(const char *)"},
      {"__ct__3FooFv", "Foo::Foo()"},
      {"__dt__3FooFv", "Foo::~Foo()"},
      {"x__3Foo", "Foo::x"},
      {"__pl__3FooFRC3Foo", "Foo::operator +(const Foo &)"},
      {"__opi__3FooFv", "Foo::operator int()"},
      {"__vtbl__3Foo", "virtual function table for Foo"},
      {"g__F15vector__pt__2_i", "g(vector<int>)"},
      {"h__FPFi_v", "h(void (*)(int))"},
      {"f__FUlN21", "f(unsigned long, unsigned long, unsigned long)"},
      {"m__Q2_1A1BFv", "A::B::m()"},
      {"f__FA10_i", "f(int [10])"},
      {"foo__bar", "foo__bar"},
      {"__lc_start", "__lc_start"},
  };
  for (const Case &c : cases) EXPECT_EQ(shown(c.stored), c.displayed) << c.stored;
}

TEST(LdDemangle, ErrorsAndShortBuffers) {
  char buffer[64];
  bool error = false, overflow = false;
  size_t required = 0;
  // One byte holds just the terminator, while "main" needs 4 + 1 = 5.
  ld_demangle("main", buffer, 1, &error, &overflow, &required);
  EXPECT_TRUE(overflow);
  EXPECT_TRUE(error);
  EXPECT_EQ(required, 5u);
  EXPECT_STREQ(buffer, "");
  // ld_demangle reports this name as an error, though ld_display_name still shows it. The overflow
  // flag left true by the first call must be cleared here.
  ld_demangle("foo__bar", buffer, sizeof buffer, &error, &overflow, &required);
  EXPECT_TRUE(error);
  EXPECT_FALSE(overflow);
  // An empty template argument list and a back reference past the text are errors.
  for (const char *bad :
       {"g__F6vector__pt__2__", "__CPR9__f__FJ99J", "__CPR40__x__3Foo", "f__FT0"}) {
    ld_demangle(bad, buffer, sizeof buffer, &error, &overflow, &required);
    EXPECT_TRUE(error) << bad;
  }
  // A compressed name expands its back references.
  ld_demangle("__CPR12__f__F3FooJ4J", buffer, sizeof buffer, &error, &overflow, &required);
  // J4J points at offset 4 of f__F3Foo, which is 3Foo. The expanded text f__F3Foo3Foo has the 12
  // characters announced after __CPR.
  EXPECT_FALSE(error);
  EXPECT_STREQ(buffer, "f(Foo, Foo)");
}

}  // namespace
