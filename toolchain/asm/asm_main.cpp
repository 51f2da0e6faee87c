// Assembler driver: callbacks, context, start-up, the pass sequence and the
// ways out of a run (see asm_main.h).
#include "asm_main.h"

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "asm_access.h"
#include "asm_control.h"
#include "asm_convert.h"
#include "asm_directive.h"
#include "asm_diagnostic.h"
#include "asm_emit.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_function.h"
#include "asm_image.h"
#include "asm_instruction.h"
#include "asm_instruction_record.h"
#include "asm_items.h"
#include "asm_jump.h"
#include "asm_label.h"
#include "asm_listing.h"
#include "asm_listing_page.h"
#include "asm_map_reader.h"
#include "asm_options.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_symbolic_debug_driver.h"
#include "asm_section.h"
#include "asm_source.h"
#include "asm_span.h"
#include "asm_symbol.h"
#include "asm_text_expression.h"
#include "host.h"
#include "i3e_call_graph.h"
#include "i3e_cnv.h"
#include "i3e_emlw.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "i3e_var.h"
#include "list.h"
#include "mmi.h"
#include "qvr_argfile.h"
#include "qvr_startup.h"
#include "strbuf.h"

AsmContext *asm_ctx = nullptr;

namespace {

// Pools of the memory manager: (block size, initial blocks, increment blocks).
constexpr MmiPoolSpec kPools[] = {
    {20, 100, 50},   {80, 100, 50},    {12, 50, 10},     {44, 20, 10}, {24, 20, 10}, {8, 20, 10},
    {8, 1000, 1000}, {20, 1000, 1000}, {16, 1000, 1000}, {4, 10, 10},  {8, 10, 10},  {12, 10, 10},
    {16, 10, 10},    {20, 10, 10},     {24, 10, 10},     {28, 10, 10}, {32, 10, 10},
};

// The run state lives here, so that it stays reachable until the process ends.
AsmContext g_context;
// Path of the object file while it is being written (removed after a fatal end).
std::string g_object_in_progress;
// asm_fatal_exit runs once.
int g_exiting = 0;

// Error callback of the memory manager.
void asm_no_memory(int code) {
  if (code == MMI_ERR_NOMEM) asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR);
}

// Out-of-memory handler of the variable records.
void asm_i3e_oom(void *arg) {
  asm_fatal_callback(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
}

// Symbol record hooks for the library.
void asm_sym_created(MUFOM *rec) { sym_init(rec); }
void asm_sym_freed(MUFOM *rec) { sym_free_parts(rec); }

// Assignment callback: the value expression goes into the record's value field.
void asm_i3e_assign(EXPR_N *value, MUFOM *rec) {
  SymbolRecord *sym = sym_of(rec);
  if (sym->value && sym->value != value) i3e_expr_free(sym->value);
  sym->value = value;
}

// @ERR and library messages: alignment is error 275, anything else error 293.
void asm_i3e_error(const char *text) {
  DiagList *diag = ::diag();
  if (text && std::strcmp(text, "Incorrect alignment") == 0)
    diag_add_assembling(diag, diag_error(diag, E_EXPRESSION_NOT_PROPERLY_ALIGNED));
  else
    diag_add_assembling(diag, diag_error(diag, E_EXPRESSION_OUT_RANGE));
}

// Failure of an output file open: fatal 403 with an empty kind.
void asm_output_failed(const char *name) {
  diag_fatal(diag(), nullptr, F_ERROR_OPENING_FILE, "", name);
}

// A source line longer than the bound was cut: warning at that line.
void asm_line_cut(long kept) {
  (void)kept;
  AsmContext *ctx = asm_ctx;
  if (!ctx || !ctx->diag) return;
  int line = 0;
  if (ctx->scanner) line = static_cast<int>(ctx->scanner->running_line) + 1;
  char text[96];
  std::snprintf(text, sizeof text, "source line longer than %ld characters; the rest is ignored",
                kept);
  diag_add(ctx->diag, line > 0 ? line : DIAG_NO_LINE, diag_warning(ctx->diag, W_TARGET_TEXT, text));
}

void asm_on_signal(int sig);

// Callbacks of the shared libraries.
void asm_install_callbacks() {
  qvr_catch_signals(asm_on_signal);
  diag_set_exit(asm_fatal_exit);
  mmi_set_error(asm_no_memory);
  // The standard containers run out of memory through operator new: the same
  // fatal 401 as the memory manager, with the messages recorded before it.
  std::set_new_handler([] { asm_fatal_callback(F_MEMORY_ALLOCATION_ERROR); });
  // An expression or symbol chain too deep for the stack ends the run cleanly.
  i3e_set_stack_handler([] { asm_fatal_callback(F_PARSER_STACK_OVERFLOW); });
  mmi_init(static_cast<int>(sizeof kPools / sizeof kPools[0]), kPools);
  insn_pools_init();
  tmps_setup(mmi_alloc_sized, mmi_free_sized, asm_temp_failed, asm_fatal_callback,
             F_MEMORY_ALLOCATION_ERROR, F_IO_ERROR);
  file_setup(mmi_alloc_sized, mmi_free_sized, asm_temp_failed, asm_fatal_callback, F_IO_ERROR);
  read_line_set_cut_callback(asm_line_cut);
  tmps_set_spill_alloc(mmi_alloc_sized, mmi_free_sized);
  i3e_section_setup(static_cast<int>(sizeof(SectionRecord)), sect_record_created,
                    sect_record_freed);
  i3e_init(static_cast<int>(sizeof(SymbolRecord)), asm_i3e_oom,
           reinterpret_cast<void *>(intptr_t{F_MEMORY_ALLOCATION_ERROR}), asm_sym_created,
           asm_sym_freed);
  i3e_set_assign(asm_i3e_assign);
  i3e_set_err_callback(asm_i3e_error);
  expr_install_callbacks();
}

// Usage function of the start-up: the option summary.
void asm_startup_usage(FILE *out) {
  AsmContext *ctx = asm_ctx;
  asm_option_summary(strbuf_cstr(ctx->tool), ctx->target->names.usage,
                     ctx->target->names.option_summary, out);
}

// Reaction to argument-file errors: fatal 403 or 401, else error 281 among the
// command-line messages (the offending word is dropped and the run goes on to
// its end of option parsing, then stops before the passes).
void asm_argfile_error(int code, const char *file) {
  DiagList *diag = ::diag();
  std::string name = "<unknown>";
  if (file) {
    char *abs = qvr_path_absolute(file);
    name = abs ? abs : file;
    std::free(abs);
  }
  char text[160];
  switch (code) {
    case QVR_ARGF_OPEN:
      diag_fatal(diag, nullptr, F_ERROR_OPENING_FILE, "options", name.c_str());
      return;
    case QVR_ARGF_QUOTE:
      diag_add_cmdline(diag, diag_error(diag, E_ILLEGAL_OPTION, "missing quote"));
      return;
    case QVR_ARGF_MEMORY:
      diag_fatal(diag, nullptr, F_MEMORY_ALLOCATION_ERROR);
      return;
    case QVR_ARGF_NO_FILE:
      std::snprintf(text, sizeof text, "no command file: %.80s", name.c_str());
      break;
    case QVR_ARGF_READ:
      std::snprintf(text, sizeof text, "read error in: %.80s", name.c_str());
      break;
    case QVR_ARGF_NESTING:
      std::snprintf(text, sizeof text, "command files nested too deep: %.80s", name.c_str());
      break;
    default:
      return;
  }
  diag_add_cmdline(diag, diag_error(diag, E_ILLEGAL_OPTION, text));
}

// Common start-up; leaves with 0 when the run is complete (-V, -?, no argument).
void asm_startup(AsmContext *ctx, int *argc, char ***argv) {
  asm_ctx = ctx;
  qvr_argfile_set_name(strbuf_cstr(ctx->tool), asm_argfile_error);
  // Only a command line that is empty as typed asks for the usage text: one that
  // an argument-file error emptied ends with that error.
  if (*argc <= 1) qvr_usage_if_no_args();
  if (qvr_startup(argc, argv, asm_startup_usage) != nullptr) asm_fatal_exit(0);
}

// Appends the directories of the include environment variable.
void asm_env_include(AsmContext *ctx) {
  const char *var = ctx->target->names.include_env;
  const char *value = var ? host_getenv(var) : nullptr;
  if (value && *value) include_path_add(ctx->include_path, value);
}

// Appends "../include/" beside the running program when it exists.
void asm_default_include(AsmContext *ctx) {
  char *dir = qvr_program_dir(ctx->invocation, strbuf_cstr(ctx->tool), "../include/");
  if (dir && host_exists(dir)) include_path_add(ctx->include_path, dir);
  std::free(dir);
}

void verbose(const AsmContext *ctx, const char *format, ...) {
  if (!(ctx->general & ASM_GEN_VERBOSE)) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

// Reports that file kind a would overwrite file kind b and stops the command line.
int overwrite_error(AsmContext *ctx, const char *a, const char *b) {
  diag_add_cmdline(ctx->diag, diag_error(ctx->diag, E_FILE_WILL_OVERWRITE_FILE, a, b));
  diag_add_cmdline(ctx->diag, diag_error(ctx->diag, E_HALTING_ASSEMBLY, "commandline errors"));
  return 1;
}

void asm_on_signal(int) {
  // Only async-signal-safe work: further signals are ignored (sigaction), the
  // host layer removes the remembered outputs, writes the line and ends the process.
  qvr_ignore_signals();
  host_interrupt_exit("*** Interrupt\n", 2);
}

}  // namespace

void asm_temp_failed(const char *name) {
  diag_fatal(diag(), nullptr, F_ERROR_OPENING_FILE, " temporary", name);
}

void asm_fatal_callback(int number) {
  diag_fatal(diag(), nullptr, number);
  asm_fatal_exit(2);
}

void asm_set_object_in_progress(const char *name) {
  if (!g_object_in_progress.empty()) host_cleanup_remove(g_object_in_progress.c_str());
  g_object_in_progress = name ? name : "";
  if (name) host_cleanup_add(name);
}

void asm_usage(const char *tool, const char *usage, FILE *stream) {
  if (usage)
    std::fprintf(stream, usage, tool);
  else
    std::fprintf(stream, "Usage:\n\t%s [option]... [-o <file>] <sourcefile>\n", tool);
}

void asm_option_summary(const char *tool, const char *usage, const char *summary, FILE *stream) {
  asm_usage(tool, usage, stream);
  if (summary) std::fputs(summary, stream);
}

void asm_init_context(AsmContext *ctx, TargetDescription *t, const char *invocation) {
  static const char *const kSourceExts[] = {"asm", "src", nullptr};
  if (!t->names.stub_prefix) t->names.stub_prefix = "__lc_";
  if (!t->names.default_section) t->names.default_section = " P";
  if (!t->names.default_section_attrs) t->names.default_section_attrs = "CINXY1";
  if (!t->names.source_exts) t->names.source_exts = kSourceExts;
  if (!t->names.error_ext) t->names.error_ext = "ers";
  if (!t->names.list_ext) t->names.list_ext = "lst";
  if (!t->names.map_ext) t->names.map_ext = "map";
  if (!t->names.object_ext) t->names.object_ext = "obj";

  *ctx = AsmContext{};
  ctx->invocation = invocation;
  ctx->tool = strbuf_from_cstr(t->names.tool_name ? t->names.tool_name : "<unknown>");
  ctx->base_name = strbuf_new(0);
  ctx->source_name = strbuf_new(0);
  ctx->output_name = strbuf_new(0);
  ctx->error_name = strbuf_new(0);
  ctx->list_name = strbuf_new(0);
  ctx->map_name = strbuf_new(0);
  ctx->include_path = strbuf_new(0);
  ctx->general = ASM_GEN_CASE_SENSITIVE;
  for (char c : {'c', 'l', 'n', 's', 'v', 'y'}) ctx->listing_opts |= asm_list_letter(c);
  if (t->listing.flags & TARGET_LIST_CODE_GROUPS) ctx->listing_opts |= ASM_LST_TARGET_GROUPS;
  ctx->debug_opts = ASM_DBG_H;
  ctx->check_flags = ASM_CHK_OBJECT;
  ctx->radix = 10;
  ctx->hll_mode = 1;
  ctx->definitions = list_new();
  ctx->pre_includes = list_new();
  ctx->scratch1 = strbuf_new(80);
  ctx->scratch2 = strbuf_new(80);
  linemap_init(&ctx->line_map);
  ctx->target = t;
  ctx->diag = diag_create(ctx->tool, t->hooks.message, &ctx->line_map);
  diag_set_statistics(ctx->diag, t->names.statistics);
  ctx->listing = listing_create(t, ctx->diag, &ctx->line_map);
  ctx->sdb = sdbdrv_create(&ctx->line_map);
  ctx->call_graph = i3e_cg_new();
  asm_set_debug_modes(ctx);
}

void asm_free_context(AsmContext *ctx) {
  for (StrBuf **b :
       {&ctx->source_name, &ctx->output_name, &ctx->error_name, &ctx->list_name, &ctx->map_name,
        &ctx->scratch1, &ctx->scratch2, &ctx->include_path, &ctx->base_name}) {
    strbuf_free(*b);
    *b = nullptr;
  }
  if (ctx->definitions) {
    ListCursor cur{};
    for (void *d = list_first(ctx->definitions, &cur); d; d = list_next(&cur, 1)) {
      auto *def = static_cast<AsmDefinition *>(d);
      strbuf_free(def->name);
      strbuf_free(def->value);
      delete def;
    }
    list_cursor_release(&cur);
    list_free(ctx->definitions);
    ctx->definitions = nullptr;
  }
  if (ctx->pre_includes) {
    ListCursor cur{};
    for (void *d = list_first(ctx->pre_includes, &cur); d; d = list_next(&cur, 1))
      strbuf_free(static_cast<StrBuf *>(d));
    list_cursor_release(&cur);
    list_free(ctx->pre_includes);
    ctx->pre_includes = nullptr;
  }
  listing_destroy(ctx->listing);
  ctx->listing = nullptr;
  sdbdrv_destroy(ctx->sdb);
  ctx->sdb = nullptr;
  if (ctx->call_graph) i3e_cg_free(ctx->call_graph);
  ctx->call_graph = nullptr;
  diag_destroy(ctx->diag);
  ctx->diag = nullptr;
  linemap_free(&ctx->line_map);
  tmps_release_all();
  strbuf_free(ctx->tool);
  ctx->tool = nullptr;
}

void asm_fatal_exit(int status) {
  if (g_exiting) host_quick_exit(status);
  g_exiting = 1;
  AsmContext *ctx = asm_ctx;
  if (ctx) {
    if (ctx->scanner) {
      scanner_destroy(ctx->scanner);
      if (ctx->source_scanner == ctx->scanner) ctx->source_scanner = nullptr;
      ctx->scanner = nullptr;
    }
    if (ctx->object_file) {
      std::fflush(ctx->object_file);
      std::fclose(ctx->object_file);
      ctx->object_file = nullptr;
    }
    listing_destroy(ctx->listing);
    ctx->listing = nullptr;
    if (ctx->diag) {
      diag_flush(ctx->diag, nullptr);
      diag_destroy(ctx->diag);
      ctx->diag = nullptr;
    }
  }
  // An object cut off by the fatal end is incomplete: it must not stay behind.
  if (!g_object_in_progress.empty()) {
    host_remove(g_object_in_progress.c_str());
    asm_set_object_in_progress(nullptr);
  }
  tmps_release_all();
  std::fflush(stdout);
  host_exit(status);
}

void asm_reset() {
  AsmContext *ctx = &g_context;
  asm_source_reset(ctx);
  if (ctx->object_file) std::fclose(ctx->object_file);
  ctx->object_file = nullptr;
  if (ctx->tool) asm_free_context(ctx);
  asm_ctx = nullptr;
  std::string().swap(g_object_in_progress);
  g_exiting = 0;
  ctl_reset_state();
  asm_convert_reset();
  asm_diagnostic_reset();
  asm_directive_reset();
  asm_emit_reset();
  asm_expression_reset();
  asm_file_reset();
  asm_function_reset();
  asm_image_reset();
  asm_instruction_reset();
  asm_items_reset();
  asm_jump_reset();
  asm_listing_page_reset();
  asm_map_reader_reset();
  asm_parse_reset();
  asm_scan_reset();
  asm_section_reset();
  asm_symbol_reset();
  asm_symbolic_debug_driver_reset();
  asm_text_expression_reset();
  // Last of the assembler's own: the resets above may still give records back.
  insn_record_reset();
  // The libraries below: sections, symbol records, expression nodes and
  // pools, each given back whole (the records' and sections' parts live in
  // the pools, freed with them).
  i3e_exut_reset();
  i3e_exp_reset();
  i3e_cg_reset();
  i3e_section_free_all();
  i3e_init(static_cast<int>(sizeof(SymbolRecord)), nullptr, nullptr, nullptr, nullptr);
  i3e_var_reset();
  i3e_mufom_release_all();
  i3e_module_reset();
  i3e_node_release_all();
  i3e_set_case_insensitive(0);
  qvr_argfile_reset();
  qvr_start_reset();
  mmi_test_reset();
}

void asm_predefine(AsmContext *ctx, const char *name, const char *text, long number) {
  (void)ctx;
  MUFOM *rec = i3e_mufom_new();
  if (!rec) return;
  i3e_name_set(rec, name);
  SymbolRecord *sym = sym_of(rec);
  sym->sflags |= SYM_DEFINED | SYM_PREDEFINED;
  sym_make_w_variable(sym);
  EXPR_N *value;
  if (text) {
    value = expr_new_string(text, static_cast<int>(std::strlen(text)));
  } else {
    value = i3e_node_alloc();
    i3e_num_from_i32(static_cast<int32_t>(number), value);
  }
  if (sym->value) i3e_expr_free(sym->value);
  sym->value = value;
}

int asm_main(TargetDescription *target, int argc, char **argv) {
  asm_install_callbacks();
  AsmContext *ctx = &g_context;
  asm_init_context(ctx, target, argc > 0 ? argv[0] : nullptr);
  asm_startup(ctx, &argc, &argv);
  if (target->hooks.after_startup) target->hooks.after_startup(ctx);
  int parsed = asm_parse_command_line(ctx, argc, argv);
  int result = 1;
  if (parsed == 0 && diag_error_count(ctx->diag) == 0) {
    asm_predefine(ctx, target->names.predefined_symbol, strbuf_cstr(ctx->tool), 0);
    ctx->symbols_created = 0;
    asm_env_include(ctx);
    asm_default_include(ctx);
    asm_run_passes(ctx);
    result = diag_error_count(ctx->diag) ? 1 : 0;
  }
  diag_flush(ctx->diag, nullptr);
  if (ctx->general & ASM_GEN_SUMMARY_CONSOLE) {
    std::fputc('\n', stdout);
    sect_print_summary(target, stdout);
  }
  std::fflush(stdout);
  asm_free_context(ctx);
  asm_ctx = nullptr;
  return result;
}

int asm_run_passes(AsmContext *ctx) {
  TargetDescription *t = ctx->target;
  DiagList *diag = ctx->diag;
  const char *source = strbuf_cstr(ctx->source_name);
  const char *output = strbuf_cstr(ctx->output_name);
  // Nothing to assemble.
  if (!source || !*source) {
    asm_usage(strbuf_cstr(ctx->tool), t->names.usage, stderr);
    return 0;
  }
  // A source named without its extension is the file found with the target's
  // source extensions; the checks below and the passes see the name found.
  if (FILE *found = source_open(ctx->source_name, "source")) {
    std::fclose(found);
    source = strbuf_cstr(ctx->source_name);
  }
  // The object must not overwrite the source.
  if (host_same_output(output, source)) return overwrite_error(ctx, "output", "source");
  // The error file.
  if (ctx->general & ASM_GEN_ERROR_FILE) {
    asm_output_name(ctx->error_name, output, t->names.error_ext);
    const char *err = strbuf_cstr(ctx->error_name);
    if (host_same_output(err, source)) return overwrite_error(ctx, "error", "source");
    if (host_same_output(err, output)) return overwrite_error(ctx, "error", "output");
    // The error file opens with the first message, after the object is written:
    // a directory in its place is refused now, before any output exists.
    struct stat st;
    if (host_stat(err, &st) == 0 && S_ISDIR(st.st_mode)) asm_output_failed(err);
    host_remove(err);
    diag_set_error_file(diag, err);
  }
  // The base name.
  asm_output_name(ctx->base_name, source, nullptr);
  // The listing, which must not overwrite the source or the object either.
  if (ctx->list_level > 0) {
    asm_output_name(ctx->list_name, output, t->names.list_ext);
    const char *lst = strbuf_cstr(ctx->list_name);
    if (host_same_output(lst, source)) return overwrite_error(ctx, "list", "source");
    if (host_same_output(lst, output)) return overwrite_error(ctx, "list", "output");
    if ((ctx->general & ASM_GEN_ERROR_FILE) && host_same_output(lst, strbuf_cstr(ctx->error_name)))
      return overwrite_error(ctx, "list", "error");
    listing_open(ctx->listing, ctx->list_name);
    if (ctx->general & (ASM_GEN_SUMMARY_CONSOLE | ASM_GEN_SUMMARY_LIST))
      listing_set_summary(ctx->listing, 1);
  }
  // 6-11. Parsing, optimising, scopes, origins.
  verbose(ctx, "Parsing \"%s\"\n", source);
  parse_source(ctx);
  if (ctx->postparse_wanted) insn_presolve_alternatives(ctx);
  verbose(ctx, "Optimizing\n");
  optimize_sections(ctx);
  if (ctx->listing_opts & ASM_LST_O_PIPELINE) {
    verbose(ctx, "Pipeline optimizing\n");
    pipeline_optimize(ctx);
  }
  resolve_scopes((ctx->general & ASM_GEN_GLOBAL_DEFAULT) ? 1 : 0, diag);
  verbose(ctx, "Evaluating absolute ORG addresses\n");
  sect_eval_orgs(diag);
  sect_check_pages(ctx);
  sect_build_group_names();
  // Debug information, listing and object.
  int map_mode = (ctx->listing_opts & ASM_LST_MAP) != 0;
  if ((ctx->check_flags & ASM_CHK_OBJECT) || ctx->list_level >= 1 || map_mode) {
    verbose(ctx, "Parsing symbolic debug information\n");
    sdbdrv_begin(ctx->sdb, ctx->hll_mode, ctx->local_mode);
    sdbdrv_set_source(ctx->base_name);
    sdbdrv_run(ctx);
    sdbdrv_end(ctx->sdb);
    int listing = strbuf_length(ctx->list_name) > 0;
    if (listing) verbose(ctx, "Creating listing file \"%s\"\n", strbuf_cstr(ctx->list_name));
    if (t->hooks.before_emit) t->hooks.before_emit(ctx);
    FILE *object = nullptr;
    if ((ctx->general & ASM_GEN_REMOVE_ON_ERROR) && diag_error_count(diag)) {
      object = nullptr;
    } else if (map_mode) {
      StrBuf *failure = strbuf_new(0);
      if (map_read(strbuf_cstr(ctx->map_name), strbuf_cstr(ctx->base_name), diag, failure) != 0 &&
          strbuf_length(failure) > 0)
        diag_add_assembling(diag, strbuf_cstr(failure));
      strbuf_free(failure);
    } else if (ctx->check_flags & ASM_CHK_OBJECT) {
      output = strbuf_cstr(ctx->output_name);
      verbose(ctx, "Creating object file \"%s\"\n", output);
      asm_set_object_in_progress(output);
      object = file_open_output(output, asm_output_failed);
      ctx->object_file = object;
    }
    bool unusable = emit_sections(ctx, object, -1) != 0;
    if (listing) verbose(ctx, "Closing listing file\n");
    listing_close(ctx->listing);
    if (!map_mode && ctx->object_file) {
      verbose(ctx, "Closing object file\n");
      file_close(&ctx->object_file, 1);
      if (unusable) host_remove(output);
    }
    asm_set_object_in_progress(nullptr);
  }
  // No object after errors with -e.
  if ((ctx->general & ASM_GEN_REMOVE_ON_ERROR) && diag_error_count(diag)) {
    diag_add_assembling(diag, diag_error(diag, E_HALTING_ASSEMBLY, "removed object file"));
    host_remove(strbuf_cstr(ctx->output_name));
  }
  return 0;
}
