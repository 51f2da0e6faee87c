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

std::string letters(const char *text) {
  std::string bytes;
  for (const char *p = text; *p; ++p)
    bytes += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(0xC0 + (*p - '@')) : *p;
  return bytes;
}

void free_section(LocSection *x) {
  if (!x) return;
  std::free(x->placements);
  std::free(x->addresses);
  std::free(x->subunits);
  std::free(x);
}

class PlaceMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = loc_settings();
    i3e_init(static_cast<int>(sizeof(LocVar)), nullptr, nullptr, nullptr, nullptr);
    i3e_set_assign(loc_set_value);
    loc_msg_reset();
    out_ = open_memstream(&buffer_, &size_);
    LocSettings &s = loc_settings();
    s.message_stream = out_;
    s.program_name = program_;
    s.pass = 1;
    s.space_selection = 1;  // no space counting
    loc_reader_state().bits_per_mau = 8;
    loc_reader_state().maus_per_address = 3;
    std::string path = testing::TempDir() + "place_match.dsc";
    std::ofstream(path) << kDescription;
    eel_reset();
    loc_desc_install_hooks();
    ASSERT_EQ(loc_desc_read(path.c_str()), 0) << printed();
    input_ = static_cast<LocInput *>(std::calloc(1, sizeof(LocInput)));
    input_->name = name_;
    input_->kind = LOC_INPUT_OBJECT;
    input_->load_module = loc_desc_add_load_module(name_, 1);
    s.inputs = input_;
    s.current = input_;
  }
  void TearDown() override {
    loc_release_variables();
    loc_module_reset();
    EelDescription &model = eel_model();
    for (EelChip *c = model.chips; c; c = c->next)
      mmi_free(reinterpret_cast<void *>(c->user), sizeof(uint16_t));
    for (EelCluster *c = model.layout; c; c = c->next) {
      auto *cluster = reinterpret_cast<LocCluster *>(c->user);
      if (cluster) ptrvec_free(cluster->sections);
      mmi_free(cluster, sizeof(LocCluster));
    }
    for (EelLoadModule *m = model.load_modules; m; m = m->next) {
      auto *module = reinterpret_cast<LocLoadModule *>(m->user);
      for (LocSection *x = module ? module->sections : nullptr; x;) {
        LocSection *next = x->next;
        std::free(x->name);
        free_section(x);
        x = next;
      }
      mmi_free(module, sizeof(LocLoadModule));
    }
    loc_match_reset();
    eel_reset();
    std::free(input_);
    std::fclose(out_);
    std::free(buffer_);
    loc_settings() = saved_;
    loc_msg_reset();
  }
  std::string printed() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  LocSection *section(const char *name, const char *type, int index, uint64_t size) {
    loc_section_declare(name, index, letters(type));
    if (size) {
      EXPR_N *value = i3e_node_alloc();
      i3e_num_set(value, size);
      loc_set_value(value, loc_var_get('S', static_cast<uint32_t>(index), nullptr));
    }
    return loc_load_module_record(input_->load_module)->sections;
  }
  LocSettings saved_;
  LocInput *input_ = nullptr;
  char name_[8] = "t.out";
  char program_[8] = "vorn";
  FILE *out_ = nullptr;
  char *buffer_ = nullptr;
  size_t size_ = 0;
};

TEST_F(PlaceMatch, PageSizes) {
  LocSection *plain = section("plain", "WY2", 1, 4);
  LocSection *paged = section("paged", "WY3", 2, 4);
  // Without a page the amode's length, 0x3000, is raised to a power of two.
  EXPECT_EQ(loc_section_page_size(plain), 0x4000u);
  EXPECT_EQ(loc_section_page_size(paged), 0x100u);
  paged->page_limit = 0x80;
  EXPECT_EQ(loc_section_page_size(paged), 0x80u);
  paged->page_limit = 0x200;
  EXPECT_EQ(loc_section_page_size(paged), 0x100u);
}

TEST_F(PlaceMatch, FindByFlagsAndName) {
  LocSection *data = section(".data", "WY2", 1, 4);
  section("text", "WY2", 2, 4);
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, 0, "_data", 0, input_->load_module), data);
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, 0, "_data", 1, input_->load_module), nullptr);
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, LOC_SF_FROM_OBJECT, ".data", 0, input_->load_module),
            nullptr);
  data->index = 0;  // an unplaced section is found only when asked for
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, 0, ".data", 0, input_->load_module), nullptr);
  EXPECT_EQ(loc_section_find(0xFFFFFFFF, 0, ".data", 1, input_->load_module), data);
}

TEST_F(PlaceMatch, ModuleEndMatchesAndChecks) {
  LocSection *good = section("good", "WY2", 1, 0x10);
  LocSection *sizeless = section("sizeless", "WY2", 2, 0);
  LocSection *absolute = section("fixed", "AWY2", 3, 4);
  EXPR_N *at = i3e_node_alloc();
  i3e_num_set(at, 0x1234);
  loc_set_value(at, loc_var_get('L', 3, nullptr));
  LocSection *missing = section("nowhere", "AWY2", 4, 4);
  loc_module_end_pass1();
  ASSERT_NE(good->rule, nullptr);
  EXPECT_EQ(good->length, 0x10u);
  ASSERT_NE(absolute->rule, nullptr);
  EXPECT_EQ(i3e_num_get(&absolute->addresses[0]), 0x1234u);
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
  EXPECT_EQ(ptrvec_count(cluster->sections), 4);
}

}  // namespace
