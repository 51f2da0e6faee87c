// Argument files: replaces an option ("-f" by default) and its file name in a
// tool's argument vector by the words of that file, nested files included, and
// quotes any text as one word that reads back unchanged.
#pragma once

// Error codes given to the error function.
enum QvrArgfileError {
  QVR_ARGF_OK = 0,       // no error
  QVR_ARGF_OPEN = 1,     // file cannot be opened (file name given)
  QVR_ARGF_QUOTE = 2,    // missing terminating quote
  QVR_ARGF_MEMORY = 3,   // not enough memory
  QVR_ARGF_NO_FILE = 4,  // option without file name
  QVR_ARGF_READ = 5,     // reading or closing the file failed (file name given)
  QVR_ARGF_NESTING = 6,  // too deeply nested argument files
};

// Error function: code and, for codes 1 and 5, the file name (else NULL). It
// may end the process; when it returns, the offending word is dropped and the
// expansion goes on.
typedef void (*qvr_argfile_error_fn)(int code, const char *file);
// Filter: asked for each word with the addresses of its slot and the next one;
// 0 treat normally, 1 copy this word unchanged, other: copy this and the next word.
typedef int (*qvr_argfile_filter_fn)(char **word, char **next);

// Expands argument files in place: *argc/*argv become a new NULL-ended vector of
// heap copies (kept by this module; the caller's vector is not freed). Returns 1.
int qvr_argfile_expand(int *argc, char ***argv);
// Sets the name printed before error messages and, when fn is non-NULL, the error function.
void qvr_argfile_set_name(const char *name, qvr_argfile_error_fn fn);
// Installs the filter (NULL removes it).
void qvr_argfile_set_filter(qvr_argfile_filter_fn filter);
// Sets the option text that names an argument file; NULL or "" turns argument files off.
void qvr_argfile_set_option(const char *text);
// Default error function: prints "<name>: <message>" to standard error and ends with status 1 (code
// 0: nothing).
void qvr_argfile_error(int code, const char *file);
// Message format of an error code ("%s" stands for the file name in codes 1 and 5).
const char *qvr_argfile_message(int code);
// Quotes text as one argument-file word: a heap string for the caller to free,
// or a static empty text (not to be freed) for NULL or "" and when memory runs out.
char *qvr_argfile_quote(const char *text);
// Frees the expanded vectors handed out so far and restores the option, name,
// error function and filter (a test seam: a tool run again in the same process).
void qvr_argfile_reset();
