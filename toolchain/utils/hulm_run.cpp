// Tool runs and phases of the control program.
#include "hulm_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "qvr_argfile.h"
#include "qvr_startup.h"

namespace {

bool stopped(const HulmRun &run) { return run.stop != HULM_RUNNING; }

int source_count(const HulmRun &run) {
  return int(run.c_sources.size() + run.asm_sources.size() + run.src_sources.size());
}

std::string trim_blanks(const char *text) {
  std::string s = text ? text : "";
  size_t begin = 0, end = s.size();
  while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
  while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
  return s.substr(begin, end - begin);
}

// Takes a heap text of the start-up.
std::string take(char *text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

// Removes the argument file of the tool just run. Between tools the name is
// free: another run started in the same twentieth of a second may take it, so
// neither the end of this run nor a signal may remove it then.
void release_argument_file(const HulmRun &run) {
  host_remove(run.argument_file.c_str());
  host_cleanup_remove(run.argument_file.c_str());
}

// Writes the argument file: every element after the tool's name, quoted, one
// a line. The file is created exclusively each time, so a name that someone
// else took in the meantime is never written through.
bool write_argument_file(HulmRun &run, const std::vector<std::string> &vector) {
  int fd = host_create_exclusive(run.argument_file.c_str());
  // Runs started within one twentieth of a second share a stamp, so another run
  // may hold this name now: take the next free one in the same directory.
  for (int tries = 0; fd < 0 && errno == EEXIST && tries < 100; ++tries) {
    size_t slash = run.argument_file.rfind('/');
    std::string dir = slash == std::string::npos ? "" : run.argument_file.substr(0, slash + 1);
    char *made = qvr_temp_name(dir.empty() ? nullptr : dir.c_str(), "cc", ".arg");
    if (!made) break;
    run.argument_file = take(made);
    host_remove(run.argument_file.c_str());
    fd = host_create_exclusive(run.argument_file.c_str());
  }
  if (fd < 0) {
    hulm_set_error(run, HULM_CANNOT_CREATE, run.argument_file);
    return false;
  }
  host_cleanup_add(run.argument_file.c_str());
  FILE *file = fdopen(fd, "w");
  if (!file) {
    ::close(fd);
    release_argument_file(run);
    hulm_set_error(run, HULM_CANNOT_CREATE, run.argument_file);
    return false;
  }
  bool ok = true;
  for (size_t i = 1; i < vector.size(); ++i) {
    char *quoted = qvr_argfile_quote(vector[i].c_str());
    if (std::fprintf(file, "%s\n", quoted) < 0) ok = false;
    if (quoted && *quoted) std::free(quoted);
  }
  if (std::ferror(file)) ok = false;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    release_argument_file(run);
    hulm_set_error(run, HULM_WRITE_ERROR, "");
  }
  return ok;
}

// The object name of a source in the assembling step.
std::string object_name(const HulmRun &run, const std::string &source) {
  if (source_count(run) == 1 && run.no_linking && run.has_output) return run.output_name;
  return hulm_base_name(source) + ".obj";
}

// Assembles one source with the given options (name shown).
int assemble(HulmRun &run, const std::vector<std::string> &options, const std::string &source) {
  std::string object = object_name(run, source);
  return hulm_run_tool(run, HULM_ASSEMBLER, options, &source, &object, true);
}

// Compiles and assembles the C sources, then assembles the other sources.
int compile_and_assemble(HulmRun &run) {
  int sum = 0;
  for (const std::string &source : run.c_sources) {
    std::string src;
    if (run.keep_temporaries) {
      src = hulm_base_name(source) + ".src";
    } else {
      std::string dir = trim_blanks(host_getenv("TMPDIR"));
      char *made = qvr_temp_name(dir.empty() ? nullptr : dir.c_str(), "cc", ".src");
      if (!made) {
        hulm_set_error(run, errno == ENOMEM ? HULM_NO_MEMORY : HULM_CANNOT_CREATE,
                       (dir.empty() ? std::string() : dir + "/") + "cc*.src");
        return sum;
      }
      src = take(made);
      hulm_add_temporary(run, src);
    }
    int status =
        hulm_run_tool(run, HULM_COMPILER, run.tool_options[HULM_COMPILER], &source, &src, true);
    if (stopped(run)) return sum;
    sum += status;
    if (status != 0) continue;
    std::string object = object_name(run, source);
    sum +=
        hulm_run_tool(run, HULM_ASSEMBLER, run.tool_options[HULM_ASSEMBLER], &src, &object, false);
    if (stopped(run)) return sum;
  }
  for (const std::vector<std::string> *list : {&run.asm_sources, &run.src_sources}) {
    for (const std::string &source : *list) {
      sum += assemble(run, run.tool_options[HULM_ASSEMBLER], source);
      if (stopped(run)) return sum;
    }
  }
  return sum;
}

// The located file's name: the output name as given, else the default linked
// name's base with the extension of the chosen format.
std::string located_name(const HulmRun &run) {
  if (run.has_output) return run.output_name;
  return hulm_base_name(run.default_linked) + HULM_FORMATS[run.format].extension;
}

// Links the objects; the linked file (when it is to be located) goes to the
// locator's inputs.
int link(HulmRun &run) {
  std::vector<std::string> args = run.tool_options[HULM_LINKER];
  args.insert(args.end(), run.objects.begin(), run.objects.end());
  args.insert(args.end(), run.linked_inputs.begin(), run.linked_inputs.end());
  args.insert(args.end(), run.libraries.begin(), run.libraries.end());
  if (!run.no_standard_libraries) {
    args.push_back(std::string("-lc") + run.model);
    args.push_back(std::string("-lfp") + run.model + run.float_suffix);
    args.push_back(std::string("-lrt") + run.model);
  }
  if (run.no_locating && run.has_output) {
    args.push_back("-o" + run.output_name);
  } else {
    std::string linked = run.has_output ? run.output_base + ".out" : run.default_linked;
    args.push_back("-o" + linked);
    // Without -o the base is the default "a.out", given without its extension.
    if (run.model_alone)
      args.push_back("-O" + (run.has_output ? run.output_base : hulm_base_name(run.output_base)));
    if (!run.keep_temporaries && !run.no_locating) hulm_add_temporary(run, linked);
    run.locator_inputs.push_back(linked);
  }
  return hulm_run_tool(run, HULM_LINKER, args, nullptr, nullptr, false);
}

// Locates: the locator's options, "-M" unless given alone, the located file's
// name, then the inputs in the order given.
int locate(HulmRun &run, const std::vector<std::string> &inputs) {
  std::vector<std::string> args = run.tool_options[HULM_LOCATOR];
  if (!run.model_alone) args.push_back("-M");
  args.push_back("-o" + located_name(run));
  args.insert(args.end(), inputs.begin(), inputs.end());
  return hulm_run_tool(run, HULM_LOCATOR, args, nullptr, nullptr, false);
}

// Assembles every source once more with the locate map as its last option.
int absolute_listings(HulmRun &run) {
  std::string map = run.has_output ? run.output_base + ".map" : run.default_map;
  std::vector<std::string> options = run.tool_options[HULM_ASSEMBLER];
  options.push_back(map);
  int sum = 0;
  for (const std::string &source : run.c_sources) {
    sum += assemble(run, options, hulm_base_name(source) + ".src");
    if (stopped(run)) return sum;
  }
  for (const std::vector<std::string> *list : {&run.asm_sources, &run.src_sources}) {
    for (const std::string &source : *list) {
      sum += assemble(run, options, source);
      if (stopped(run)) return sum;
    }
  }
  return sum;
}

// Locates, then makes the absolute listings when asked and locating succeeded.
int locate_and_list(HulmRun &run, const std::vector<std::string> &inputs) {
  int status = locate(run, inputs);
  if (stopped(run) || status != 0 || !run.absolute_listing) return status;
  return status + absolute_listings(run);
}

}  // namespace

void hulm_make_argument_file_name(HulmRun &run, const char *tmpdir) {
  std::string dir = trim_blanks(tmpdir);
  errno = 0;
  char *made = qvr_temp_name(dir.empty() ? nullptr : dir.c_str(), "cc", ".arg");
  if (!made) {
    if (errno == ENOMEM || errno == 0)
      hulm_set_error(run, HULM_NO_MEMORY, "");
    else
      hulm_set_error(run, HULM_CANNOT_CREATE,
                     (dir.empty() ? std::string() : dir + "/") + "cc*.arg");
    return;
  }
  run.argument_file = take(made);
  // The name is kept; each tool's file is created anew and exclusively.
  host_remove(run.argument_file.c_str());
}

int hulm_start_tool(HulmRun &run, const char *tool, const std::vector<std::string> &vector) {
  HulmStartFn start = run.start ? run.start : host_spawn_wait;
  std::vector<char *> argv;
  for (const std::string &word : vector) argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  int status = start(tool, argv.data());
  if (status == HOST_SPAWN_FAILED && !std::strpbrk(tool, "\\/:")) {
    std::string beside = run.program_directory + tool;
    if (!run.program_directory.empty()) status = start(beside.c_str(), argv.data());
  }
  if (status == HOST_SPAWN_FAILED) {
    hulm_set_error(run, HULM_CANNOT_EXECUTE, tool);
    return 0;
  }
  if (status == HOST_SPAWN_SIGNALLED || status == 3) {
    run.stop = HULM_STOP_ABORT;
    return 3;
  }
  return status & 0xff;
}

int hulm_run_tool(HulmRun &run, HulmTool tool, const std::vector<std::string> &options,
                  const std::string *input, const std::string *output, bool show_name) {
  if (show_name && input && source_count(run) > 1) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s:\n", input->c_str());
  }
  const char *name = HULM_TOOL_NAMES[tool];
  std::vector<std::string> vector = {name, "-e"};
  vector.insert(vector.end(), options.begin(), options.end());
  if (output) {
    vector.push_back("-o");
    vector.push_back(*output);
  }
  if (input) vector.push_back(*input);
  if (run.verbosity >= 1) {
    std::fputs("+", stdout);
    for (const std::string &word : vector) std::printf(" %s", word.c_str());
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  if (run.verbosity == 2) return 0;
  if (!write_argument_file(run, vector)) return 0;
  int status = hulm_start_tool(run, name, {name, "-f", run.argument_file});
  release_argument_file(run);
  return status;
}

int hulm_run_phases(HulmRun &run) {
  if (run.preprocess_only || run.compile_to_src) {
    int sum = 0;
    for (const std::string &source : run.c_sources) {
      sum += hulm_run_tool(run, HULM_COMPILER, run.tool_options[HULM_COMPILER], &source, nullptr,
                           true);
      if (stopped(run)) break;
    }
    return sum;
  }
  int sum = compile_and_assemble(run);
  if (stopped(run)) return sum;
  bool linked = false;
  if (!run.no_linking && sum == 0 && !run.objects.empty()) {
    linked = true;
    sum += link(run);
    if (stopped(run)) return sum;
    if (!run.no_locating && sum == 0) sum += locate_and_list(run, run.locator_inputs);
  }
  if (!linked && sum == 0 && !run.linked_inputs.empty()) {
    std::vector<std::string> inputs = run.linked_inputs;
    inputs.insert(inputs.end(), run.locator_inputs.begin(), run.locator_inputs.end());
    sum += locate_and_list(run, inputs);
  }
  return sum;
}

void hulm_add_temporary(HulmRun &run, const std::string &name) {
  run.temporaries.push_back(name);
  host_cleanup_add(name.c_str());
}

// The argument file is not among them: it is removed after each tool.
void hulm_delete_temporaries(HulmRun &run) {
  for (const std::string &name : run.temporaries) {
    host_remove(name.c_str());
    host_cleanup_remove(name.c_str());
  }
  run.temporaries.clear();
}
