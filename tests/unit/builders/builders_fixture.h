// A project in a temporary kit: program directory kit/bin, build directory
// kit/app/<folder>/build, with the helpers the builders' tests share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bld_analysis.h"
#include "bld_window.h"

namespace fs = std::filesystem;

// Every message box, status text and start the commands make.
struct RecordedPorts {
  BuilderPorts ports;
  std::vector<std::string> messages;  // "<icon>: <text>"
  std::vector<std::string> statuses;
  std::vector<std::vector<std::string>> starts;
  std::vector<std::string> outputs;
  std::vector<AnalysisReport> reports;
  bool start_ok = true;

  RecordedPorts(const RecordedPorts &) = delete;
  RecordedPorts &operator=(const RecordedPorts &) = delete;
  void clear() {
    messages.clear();
    statuses.clear();
    starts.clear();
    outputs.clear();
    reports.clear();
  }

  RecordedPorts() {
    ports.message = [this](MessageIcon icon, const std::string &text) {
      static const char *const names[] = {"none", "information", "exclamation", "critical"};
      messages.push_back(std::string(names[int(icon)]) + ": " + text);
    };
    ports.status = [this](const std::string &text) { statuses.push_back(text); };
    ports.start = [this](const std::vector<std::string> &argv, const std::string &output,
                         std::string &error) {
      starts.push_back(argv);
      outputs.push_back(output);
      if (!start_ok) error = "No such file or directory";
      return start_ok;
    };
    ports.show_analysis = [this](const AnalysisReport &r) { reports.push_back(r); };
  }
};

class BuilderTest : public ::testing::Test {
 protected:
  std::string root;   // the kit's root
  std::string build;  // the project's build directory
  BuilderWindow w;
  RecordedPorts rec;

  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "bldXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/app/MyApp");
    std::string error;
    ASSERT_TRUE(bld_window_load(w, BuilderKind::Dovel, root + "/bin/", error)) << error;
    build = root + "/app/MyApp/build";
  }
  void TearDown() override { fs::remove_all(root); }

  void periodic() {
    std::string error;
    w = BuilderWindow{};
    ASSERT_TRUE(bld_window_load(w, BuilderKind::PeriodicTask, root + "/bin/", error));
  }

  // Fills the boxes as the folder name MyApp derives them, with fixed directories.
  void fill_boxes() {
    w.TextFolderName = "MyApp";
    bld_folder_name_change(w);
    w.TextBuildDirectory = build;
    w.TextIncludeDirectory = "/kit/include";
    w.TextAssemblerDirectory = "/tools";
    w.settings.BIN = "/kit";
    w.TextApplicationName = "Alarm";
  }

  // One file in each required group and State 0.
  void minimal_project() {
    fill_boxes();
    bld_tree_add_file(w.tree, 2, "/p/src/param.asm");
    bld_tree_add_file(w.tree, 3, "/p/h/alarm.h");
    bld_tree_add_file(w.tree, 4, "/p/src/bg.asm");
    bld_tree_add_file(w.tree, 5, "/p/src/common.asm");
    bld_tree_add_file(w.tree, 6, "/p/src/s0.asm");
  }

  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // The expected text of a data file, its LF line ends turned into CR LF.
  static std::string expected(const std::string &name) {
    std::string text = read(std::string(K470_TEST_DATA) + "/" + name);
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    return crlf;
  }
  // An S-record file whose S2 records carry the given data bytes (32 per record).
  static std::string srecords(const std::vector<uint8_t> &data) {
    std::string text = "S00600004844521B\r\n";
    char buf[8];
    for (size_t at = 0; at < data.size(); at += 32) {
      size_t n = std::min<size_t>(32, data.size() - at);
      std::snprintf(buf, sizeof buf, "S2%02X", unsigned(n + 4));
      text += buf;
      std::snprintf(buf, sizeof buf, "%06X", unsigned(0x10000 + at));
      text += buf;
      for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", data[at + i]);
        text += buf;
      }
      text += "00\r\n";
    }
    return text + "S804000000FB\r\n";
  }
};
