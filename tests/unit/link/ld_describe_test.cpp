// The description check's message receiver: the first message of each kind
// of the engine is reported, later ones of that kind are not, and any of them
// keeps the addressing-mode check strict.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ld_actions.h"
#include "ld_describe.h"
#include "ld_settings.h"

namespace {

TEST(LdDescribe, FirstMessageOfEachKindOnly) {
  LinkSettings &s = ld_settings();
  char *buffer = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buffer, &size);
  FILE *saved_stream = s.message_stream;
  char *saved_name = s.program_name;
  char name[] = "quib";
  s.message_stream = out;
  s.program_name = name;
  const struct {
    unsigned kind;
    const char *text;
  } calls[] = {{0, "verbose"}, {1, "w1"}, {1, "w2"}, {2, "e1"}, {3, "f1"}, {2, "e2"}, {3, "f2"}};
  for (const auto &call : calls) ld_description_message(call.kind, "x.dsc", call.text);
  std::fclose(out);
  s.message_stream = saved_stream;
  s.program_name = saved_name;
  std::string text(buffer, size);
  std::free(buffer);
  EXPECT_NE(text.find("warning from the Embedded Environment: w1,"), std::string::npos) << text;
  EXPECT_NE(text.find("error from the Embedded Environment: e1,"), std::string::npos) << text;
  EXPECT_NE(text.find("fatal error from the Embedded Environment: f1,"), std::string::npos) << text;
  for (const char *absent : {"verbose", "w2", "e2", "f2"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
  EXPECT_EQ(s.warning_count, 3);
  // No table was installed: only equal modes or mode 0.
  EXPECT_FALSE(ld_amode_compatible(1, 3));
  EXPECT_TRUE(ld_amode_compatible(0, 3));
}

}  // namespace
