// The builders' titles and captions.
#include "bld_messages.h"

// Picks the program title and the window caption by builder kind; any kind other than Dovel gets
// the periodic-task text.
const char *bld_program_title(BuilderKind kind) {
  return kind == BuilderKind::Dovel ? "K470 Dovel Script Builder"
                                    : "K470 Periodic Task Script Builder";
}

const char *bld_window_caption(BuilderKind kind) {
  return kind == BuilderKind::Dovel ? "K470 Dovel Builder" : "K470 Periodic Task Builder";
}
