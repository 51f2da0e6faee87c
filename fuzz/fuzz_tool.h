// Entry points of the fuzz targets of the description engine, the linker quib,
// the locator vorn, the demangler and the stand-ins of the build road (pradd's
// locate-map reader, sylbo's symbol list), shared by the libFuzzer targets of
// fuzz/ and the replay program of the tests. Each takes one input as raw bytes.
//
// Every target runs in-process. quib and vorn end a run through host_exit:
// the targets install its seam, which throws ToolEnded back to run_tool, and
// then reset the tool (ld_reset, loc_reset), so that the next input starts as
// a fresh process would. The description engine is reset between inputs
// (eel_reset), but for the locate target, whose one fixed description is lent
// to every run (loc_desc_lend); the demangler, pradd and sylbo keep no state.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "eel_init.h"
#include "eel_model.h"
#include "fuzz_entry.h"
#include "host.h"
#include "ld_demangle.h"
#include "ld_main.h"
#include "loc_describe.h"
#include "loc_main.h"
#include "loc_reader.h"
#include "loc_state.h"
#include "strbuf.h"
#include "sylbo_equ.h"

// pradd's program entry (its main, renamed by the build of the fuzz targets).
int pradd_main(int argc, char **argv);

namespace fuzz_tool {

// A small description of the watch's processor: one space, a code and a data
// amode, the overlay RAM. The locator's targets read their input against it.
inline constexpr char kDescription[] =
    "cpu {\n"
    "  amode code { attr Y1; mau 8; map src=0 size=0x10000 dst=0 space=e0r88; }\n"
    "  amode data { attr Y2; mau 8; map src=0 size=0x10000 dst=0 space=e0r88; }\n"
    "  space e0r88 { mau 8; map src=0 size=0x10000 dst=0 bus=e0r88_bus label=ovlmem; }\n"
    "  bus e0r88_bus { mau 8; mem addr=0 chips=core; mem addr=0x8000 chips=ovl; }\n"
    "}\n"
    "memory {\n"
    "  chips core attr=S mau=8 size=0x8000;\n"
    "  chips ovl attr=W mau=8 size=0x7000;\n"
    "}\n"
    "software {\n"
    "  layout { space e0r88 { block ovlmem { cluster dovel { attr Rwx; amode code, data; } } } }\n"
    "}\n";

// The module of the archive target: it calls FOO and LIBDATA, which only the
// archive can define.
inline constexpr char kArchiveMain[] =
    "\tDEFSECT \"CODE1\", CODE\n\tSECT \"CODE1\"\n\tGLOBAL START\n\tEXTERN FOO, LIBDATA\n"
    "START:\tLD A,#1\n\tJRL FOO\n\tLD A,[LIBDATA]\n\tEND\n";

// The messages of the description engine are not what is tested here.
inline int quiet(unsigned, const char *, const char *) { return 0; }

// Any bytes as a description file, through the preprocessor, the lexer, the
// parser and the completion of the model; the engine is reset before and after.
inline int description(const uint8_t *data, size_t size) {
  std::string path = fuzz_entry::put_file("f.dsc", data, size);
  eel_reset();
  int result = eel_read_description(path.c_str(), quiet, fuzz_entry::scratch_dir().c_str());
  eel_reset();
  return result;
}

// Any bytes as a mangled name, decoded into buffers of several sizes and
// through the display routine of the messages.
inline int demangle(const uint8_t *data, size_t size) {
  std::string name(reinterpret_cast<const char *>(data), size);
  name = name.c_str();  // up to the first NUL, as a name of an object file
  int errors = 0;
  for (size_t capacity : {size_t{1}, size_t{16}, name.size() + 1, size_t{4096}}) {
    std::vector<char> buffer(capacity);
    bool error = false, overflow = false;
    size_t required = 0;
    ld_demangle(name.c_str(), buffer.data(), capacity, &error, &overflow, &required);
    if (!error) {
      // A decoded name ends within its buffer.
      if (std::memchr(buffer.data(), 0, capacity) == nullptr) std::abort();
    } else {
      ++errors;
    }
    if (overflow && required <= capacity) std::abort();
  }
  StrBuf *shown = ld_display_name(nullptr, name.c_str());
  strbuf_free(shown);
  return errors;
}

using fuzz_entry::in_process;

// The path a tool is started as: "bin/<name>" in the scratch folder, an empty
// folder. The tool takes its program folder from it at once (a bare name is
// searched for along PATH), and what it looks for in the kit's folders beside
// it (the description in ../etc, the system libraries in ../lib) is missed
// after a look at the scratch folder's few entries.
inline const char *program_path(const char *name) {
  static const std::string bin = [] {
    std::string dir = fuzz_entry::scratch_dir() + "/bin";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
    return dir + "/";
  }();
  static std::string path;
  path = bin + name;
  return path.c_str();
}

// Runs a program entry on argv in the scratch folder with the kit's fixed
// banner and host settings (in_process); argv[0] is the tool's name.
template <class F>
int run_tool(F entry, void (*reset)(), std::vector<const char *> argv) {
  setenv("COPYRIGHT", "QUORVAN", 1);
  setenv("VLX_QUORVAN", "", 1);
  argv[0] = program_path(argv[0]);
  // An argument file named "-" is read from standard input: it reads nothing.
  static bool quiet_input = std::freopen("/dev/null", "r", stdin) != nullptr;
  (void)quiet_input;
  argv.push_back(nullptr);
  return fuzz_entry::in_scratch([&] {
    return in_process(
        [&] { return entry(static_cast<int>(argv.size() - 1), const_cast<char **>(argv.data())); },
        reset);
  });
}

// Any bytes as one object: quib reads it in pass 1 and pass 2 and writes the
// linked module, its map and its call graph.
inline int link_object(const uint8_t *data, size_t size) {
  fuzz_entry::put_file("f.obj", data, size);
  return run_tool(ld_main, ld_reset, {"quib", "-M", "-c", "-L", "-of.out", "f.obj"});
}

// The object of kArchiveMain, assembled once into the scratch folder.
inline void make_archive_main() {
  static bool made = false;
  if (made) return;
  made = true;
  fuzz_entry::put_file("main.asm", reinterpret_cast<const uint8_t *>(kArchiveMain),
                       sizeof kArchiveMain - 1);
  // In a child: made in this process, quib's runs were slower and their memory
  // grew from input to input (most likely the memory manager's heap tracking,
  // mmi_test_track_heap, which pilg's run leaves on for the whole process).
  const char *argv[] = {"pilg", "main.asm", nullptr};
  if (fuzz_entry::isolated([&] { return fuzz_entry::run_pilg(2, argv); }) != 0) std::abort();
}

// Any bytes as an archive named with one object that needs its members.
inline int link_archive(const uint8_t *data, size_t size) {
  make_archive_main();
  fuzz_entry::put_file("lib.a", data, size);
  return run_tool(ld_main, ld_reset, {"quib", "-M", "-L", "-of.out", "main.obj", "lib.a"});
}

// Any bytes as a linked module through the locator's object reader alone:
// pass 1 up to the debug part, then pass 2 to the end of the input, the data
// part read twice as for a module of two processes.
inline int locate_reader(const uint8_t *data, size_t size) {
  std::string path = fuzz_entry::put_file("f.out", data, size);
  return in_process(
      [&] {
        LocSettings &s = loc_settings();
        s.program_name = strdup("vorn");
        s.message_stream = stdout;
        loc_lib_setup();
        auto ignore = [](ObjectRecord &) {};
        for (int pass = 1; pass <= 2; ++pass) {
          s.pass = pass;
          std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
          if (!file) std::abort();
          loc_reader_begin(file.get(), 2, [] {});
          loc_parse_object(ignore);
        }
        return 0;
      },
      loc_reset);
}

// Any bytes as an invocation file of the locator. The file may name any
// description, or change the one it names: each run reads its own.
inline int locate_invocation(const uint8_t *data, size_t size) {
  loc_desc_lend(false);
  fuzz_entry::put_file("f.inv", data, size);
  return run_tool(loc_main, loc_reset, {"vorn", "-ff.inv"});
}

// Any bytes as a linked module located with the fixed description, writing
// the S records and the map. The description is read once and lent to every
// run (about a third of a run was its reading).
inline int locate(const uint8_t *data, size_t size) {
  static bool described = false;
  if (!described) {
    described = true;
    fuzz_entry::put_file("k.dsc", reinterpret_cast<const uint8_t *>(kDescription),
                         sizeof kDescription - 1);
  }
  loc_desc_lend(true);
  fuzz_entry::put_file("f.out", data, size);
  return run_tool(loc_main, loc_reset, {"vorn", "-dk.dsc", "-M", "-f2b32", "-og.sre", "f.out"});
}

// Any bytes as a locate map read by pradd, which writes its symbol list.
inline int pradd(const uint8_t *data, size_t size) {
  fuzz_entry::put_file("f.map", data, size);
  std::vector<char *> argv = {const_cast<char *>("pradd"), const_cast<char *>("f.map"), nullptr};
  return fuzz_entry::in_scratch([&] { return pradd_main(2, argv.data()); });
}

// Any bytes as a symbol list read by sylbo, which writes its equates file.
inline int sylbo(const uint8_t *data, size_t size) {
  fuzz_entry::put_file("f.lst", data, size);
  std::vector<char *> argv = {const_cast<char *>("sylbo"), const_cast<char *>("f.lst"), nullptr};
  return fuzz_entry::in_scratch([&] { return sylbo_main(2, argv.data()); });
}

}  // namespace fuzz_tool
