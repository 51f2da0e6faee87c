// kro stand-in: takes the arguments that the control program passes to the C
// compiler (through an argument file) and copies its input, a .c file that
// holds E0R88 assembler text, to the file named after "-o". It compiles
// nothing. Without "-o" the copy goes to standard output under -E (preprocess
// only), else to the input's name with the extension ".src".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"
#include "qvr_argfile.h"

namespace {

constexpr const char *kName = "kro";

int refuse(const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", kName, text.c_str());
  return 1;
}

std::string src_name(const std::string &input) {
  std::string base = input.substr(host_base_offset(input));
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  return base + ".src";
}

}  // namespace

int main(int argc, char **argv) {
  qvr_argfile_set_name(kName, nullptr);
  qvr_argfile_expand(&argc, &argv);
  std::string input, output;
  bool have_output = false, preprocess = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "-o") {
      if (i + 1 >= argc) return refuse("missing file name after -o");
      output = argv[++i];
      have_output = true;
    } else if (word.rfind("-E", 0) == 0) {
      preprocess = true;
    } else if (!word.empty() && word[0] != '-') {
      input = word;
    }
  }
  if (input.empty()) return refuse("no input file");
  HostFile in(host_open_read(input.c_str()));
  if (!in) return refuse("cannot read \"" + input + "\": " + std::strerror(errno));
  FILE *out = stdout;
  HostFile file;
  if (have_output || !preprocess) {
    std::string name = have_output ? output : src_name(input);
    file.reset(host_fopen(name.c_str(), "wb"));
    if (!file) return refuse("cannot create \"" + name + "\": " + std::strerror(errno));
    out = file.get();
  }
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
    if (std::fwrite(buffer, 1, n, out) != n) return refuse("write error");
  }
  if (std::ferror(in.get())) return refuse("read error in \"" + input + "\"");
  if (file) {
    FILE *f = file.release();
    if (std::fclose(f) != 0) return refuse("write error");
  } else if (std::fflush(out) != 0) {
    return refuse("write error");
  }
  return 0;
}
