// Shared fixture of the wizard's unit tests: a scratch folder and the answers
// the golden files were made from.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "wiz_records.h"

// A fresh folder under TMPDIR (or /tmp), removed with its contents afterwards.
class WizardDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/wizard-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string dir;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The project of the golden files: every optional state, two banners each with
// a second line, owned backup, timer and synchro timer, all flags.
inline ProjectRecord golden_project() {
  ProjectRecord p;
  p.abbreviation = "AbC";
  p.name = "My App";
  p.description = "Notes";
  p.include_set_state = 1;
  p.include_popup = 1;
  p.password_support = 1;
  return p;
}

inline BannerAnswers golden_mode_banner() { return {"Mode", "a-1", 5, 3, 1}; }
inline BannerAnswers golden_set_banner() { return {"Set", "", 1, 2, 1}; }

inline ResourceAnswers golden_resources() {
  ResourceAnswers r;
  r.backup_count = 2;
  r.backup_owned = 1;
  r.timer_count = 3;
  r.timer_owned = 1;
  r.synchro_timer = 1;
  r.synchro_timer_owned = 1;
  r.lcd_flags1 = 255;
  r.lcd_flags2 = 7;
  r.application_type = "COREAPPTYPEGAME";
  return r;
}
