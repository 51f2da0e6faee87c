// Sections against a description: page sizes, finding sections by name and
// flags, and the match of a module's sections at the end of its externals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "eel_mapping.h"
#include "eel_model.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_var.h"
#include "loc_actions.h"
#include "loc_describe.h"
#include "loc_fixture.h"
#include "loc_match.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"
#include "mmi.h"
#include "ptrvec.h"

namespace {

// Amode data spans 0x3000 without a page; amode paged has pages of 0x100.
const char kDescription[] =
    "cpu {\n"
    " amode data { attr Y2; mau 8; map src=0 size=0x3000 dst=0 space=prog; }\n"
    " amode paged { attr Y3; mau 8; map src=0 size=0x3000 dst=0 space=prog page=0x100; }\n"
    " space prog { mau 8; map src=0 size=0x3000 dst=0 bus=bb label=main; }\n"
    " bus bb { mau 8; mem addr=0 chips=ram; }\n"
    "}\n"
    "memory { chips ram attr=W mau=8 size=0x3000; }\n"
    "software { layout { space prog { block main { cluster k {\n"
    " attr w; amode data, paged;\n"
    "} } } } }\n";

// Frees only the vector. The sections it points to belong to their load module and are freed
// there, and loc_test_release_records frees the cluster record after this call.
void release_cluster(LocCluster *cluster) { ptrvec_free(cluster->sections); }

// Gives each test a freshly read description and one object input whose load module collects the
// sections the test declares.
class PlaceMatch : public LocMessageCapture {
 protected:
  void SetUp() override {
    LocMessageCapture::SetUp();
    loc_settings().space_selection = 1;  // no space counting
    loc_test_read_description(kDescription, "place_match.dsc");
    // An ASSERT inside a helper leaves only the helper, so a failed read has to be looked for here
    // to stop the set-up.
    ASSERT_FALSE(HasFatalFailure()) << printed();
    LocSettings &s = loc_settings();
    // Zeroed, so every field not set below starts as null or 0.
    input_ = static_cast<LocInput *>(std::calloc(1, sizeof(LocInput)));
    input_->name = name_;
    input_->kind = LOC_INPUT_OBJECT;
    input_->load_module = loc_desc_add_load_module(name_, 1);
    s.inputs = input_;
    s.current = input_;
  }
  void TearDown() override {
    // Must come before eel_reset, because it finds the records by walking the description. The
    // base TearDown comes last: it closes the message stream and restores the settings that still
    // point at input_.
    loc_test_release_records(release_cluster);
    loc_match_reset();
    eel_reset();
    std::free(input_);
    LocMessageCapture::TearDown();
  }
  // Declares a section, then gives its size through the S variable of the same index, as an
  // assignment would; a size of 0 leaves it unset. Returns the head of the module's list, and so
  // relies on a new section being put in front.
  LocSection *section(const char *name, const char *type, int index, uint64_t size) {
    loc_section_declare(name, index, loc_test_letters(type));
    if (size) {
      EXPR_N *value = i3e_node_alloc();
      i3e_num_set(value, size);
      loc_set_value(value, loc_var_get('S', static_cast<uint32_t>(index), nullptr));
    }
    return loc_load_module_record(input_->load_module)->sections;
  }
  LocInput *input_ = nullptr;
  char name_[8] = "t.out";
};

// The number after Y ties a section to its amode: Y2 to data, which has no page, and Y3 to paged.
TEST_F(PlaceMatch, PageSizes) {
  LocSection *plain = section("plain", "WY2", 1, 4);
  LocSection *paged = section("paged", "WY3", 2, 4);
  // Without a page the amode's length, 0x3000, is raised to a power of two.
  EXPECT_EQ(loc_section_page_size(plain), 0x4000u);
  EXPECT_EQ(loc_section_page_size(paged), 0x100u);
  // The smaller of limit and page counts: 0x80 cuts the page of 0x100, while 0x200 below changes
  // nothing.
  paged->page_limit = 0x80;
  EXPECT_EQ(loc_section_page_size(paged), 0x80u);
  paged->page_limit = 0x200;
  EXPECT_EQ(loc_section_page_size(paged), 0x100u);
}

TEST_F(PlaceMatch, FindByFlagsAndName) {
  LocSection *data = section(".data", "WY2", 1, 4);
  section("text", "WY2", 2, 4);
  // A leading underscore in the name looked for also matches a dot, so "_data" finds ".data".
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, 0, "_data", 0, input_->load_module), data);
  // The fourth argument asks for unplaced sections, and data still has index 1.
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, 0, "_data", 1, input_->load_module), nullptr);
  // A flag in the second argument rules data out, even under its exact name.
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, LOC_SF_FROM_OBJECT, ".data", 0, input_->load_module),
            nullptr);
  data->index = 0;  // an unplaced section is found only when asked for
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, 0, ".data", 0, input_->load_module), nullptr);
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, 0, ".data", 1, input_->load_module), data);
}

TEST_F(PlaceMatch, ModuleEndMatchesAndChecks) {
  LocSection *good = section("good", "WY2", 1, 0x10);
  LocSection *sizeless = section("sizeless", "WY2", 2, 0);
  // A in the type letters makes the section absolute, so it needs an address as well as a size;
  // the L variable with the same index supplies it.
  LocSection *absolute = section("fixed", "AWY2", 3, 4);
  EXPR_N *at = i3e_node_alloc();
  i3e_num_set(at, 0x1234);
  loc_set_value(at, loc_var_get('L', 3, nullptr));
  // Absolute too, but its L variable is never set.
  LocSection *missing = section("nowhere", "AWY2", 4, 4);
  // Sizes and addresses are taken from the variables at this point, so every declaration and
  // assignment has to come before it.
  loc_module_end_pass1();
  ASSERT_NE(good->rule, nullptr);
  EXPECT_EQ(good->length, 0x10u);
  ASSERT_NE(absolute->rule, nullptr);
  EXPECT_EQ(i3e_num_get(&absolute->addresses[0]), 0x1234u);
  // Without an address the entry exists but stays empty, and E265 is reported below.
  EXPECT_EQ(missing->addresses[0].kind, EXPR_EMPTY);
  std::string text = printed();
  EXPECT_NE(text.find("E235 (0) t.out: Unknown section size for section sizeless"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("E265 (0) t.out: Unknown section address for absolute section nowhere"),
            std::string::npos)
      << text;
  (void)sizeless;
  // Every matched section joined its rule's cluster.
  auto *cluster = reinterpret_cast<LocCluster *>(eel_model().layout->user);
  ASSERT_NE(cluster, nullptr);
  // All four are counted, including the two that brought errors: a missing size or address does
  // not keep a section out of its cluster.
  EXPECT_EQ(ptrvec_count(cluster->sections), 4);
}

}  // namespace
