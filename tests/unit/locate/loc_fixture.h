// What the locator's tests share: a fixture that captures what the locator's
// messages print, and the helpers of tests that read a description and fill
// the locator's records by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "eel_model.h"
#include "i3e_exut.h"
#include "loc_actions.h"
#include "loc_describe.h"
#include "loc_msg.h"
#include "loc_records.h"
#include "loc_section.h"
#include "loc_state.h"
#include "loc_var.h"
#include "mmi.h"

// Captures what the locator's messages print while a test runs; the settings
// are given back afterwards.
class LocMessageCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = loc_settings();
    loc_msg_reset();
    out_ = open_memstream(&buffer_, &size_);
    loc_settings().message_stream = out_;
    loc_settings().program_name = program_;
  }
  void TearDown() override {
    std::fclose(out_);
    std::free(buffer_);
    loc_settings() = saved_;
    loc_msg_reset();
  }
  std::string printed() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  LocSettings saved_;
  char program_[5] = "vorn";
  char *buffer_ = nullptr;
  size_t size_ = 0;
  FILE *out_ = nullptr;
};

// Letters as the reader keeps them: 0xC0 + letter number, digits after Y.
inline std::string loc_test_letters(const char *text) {
  std::string bytes;
  for (const char *p = text; *p; ++p)
    bytes += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(0xC0 + (*p - '@')) : *p;
  return bytes;
}

inline void loc_test_free_section(LocSection *x) {
  if (!x) return;
  std::free(x->placements);
  std::free(x->addresses);
  std::free(x->subunits);
  std::free(x);
}

// Reads a description from its text, written to a file of that name in the
// test folder, with the variable table of the locator (as after pass-1 start,
// for 8-bit MAUs and 3 MAUs per address).
inline void loc_test_read_description(const char *text, const std::string &file) {
  i3e_init(static_cast<int>(sizeof(LocVar)), nullptr, nullptr, nullptr, nullptr);
  i3e_set_assign(loc_set_value);
  loc_settings().pass = 1;
  loc_reader_state().bits_per_mau = 8;
  loc_reader_state().maus_per_address = 3;
  std::string path = testing::TempDir() + file;
  std::ofstream(path) << text;
  eel_reset();
  loc_desc_install_hooks();
  ASSERT_EQ(loc_desc_read(path.c_str()), 0);
}

// The locator keeps its records to the end of a run; a test gives them back:
// the chips', clusters' (through cluster, which frees what the test put in
// them) and load modules' records with their sections (and the sections'
// copies), then the description.
inline void loc_test_release_records(void (*cluster)(LocCluster *) = nullptr) {
  loc_release_variables();
  loc_module_reset();
  EelDescription &model = eel_model();
  for (EelChip *c = model.chips; c; c = c->next)
    mmi_free(reinterpret_cast<void *>(c->user), sizeof(uint16_t));
  for (EelCluster *c = model.layout; c; c = c->next) {
    auto *record = reinterpret_cast<LocCluster *>(c->user);
    if (record && cluster) cluster(record);
    mmi_free(record, sizeof(LocCluster));
  }
  for (EelLoadModule *m = model.load_modules; m; m = m->next) {
    auto *module = reinterpret_cast<LocLoadModule *>(m->user);
    for (LocSection *x = module ? module->sections : nullptr; x;) {
      LocSection *next = x->next;
      loc_test_free_section(x->copy);
      std::free(x->name);
      loc_test_free_section(x);
      x = next;
    }
    mmi_free(module, sizeof(LocLoadModule));
  }
}
