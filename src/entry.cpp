// The library's one exported symbol.
#include "plugin/src/shell/entry.hpp"
#include "src/plugin.hpp"

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry =
    vremo_plugin::shell::entry::ClapEntry<&brindlewick::definition>::table;
