// The shared library's load and unload: the one configuration object is
// built when the library is loaded into a host and saved when it is unloaded.
#include "fyrn_config.h"
#include "fyrn_transport.h"
#include "host.h"

namespace {

struct LibraryLifetime {
  LinkConfig config;
  LibraryLifetime() {
    LoadConfig(config, host_program_dir(nullptr));
    config.transport.backend = &HidapiBackend();
    SetCurrentConfig(&config);
  }
  ~LibraryLifetime() {
    SaveConfig(config);
    SetCurrentConfig(nullptr);
  }
};

LibraryLifetime g_library;

}  // namespace
