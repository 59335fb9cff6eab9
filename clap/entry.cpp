// The module's one export: the entry the host finds by name, in every Vastrel.clap.
#include "clap/vastrel_clap.h"

#if defined(_WIN32)
#define VASTREL_CLAP_EXPORT
#else
#define VASTREL_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
/// [any]
VASTREL_CLAP_EXPORT extern const clap::clap_plugin_entry_t clap_entry;
constinit const clap::clap_plugin_entry_t clap_entry = {
    clap::CLAP_VERSION,
    vastrel::clapfront::entryInit,
    vastrel::clapfront::entryDeinit,
    vastrel::clapfront::entryFactory,
};
}
