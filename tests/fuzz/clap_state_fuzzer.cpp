// Feeds every input to the CLAP state loader of one plug-in instance, the way a host hands back
// a saved session it has damaged, cut short, padded or made up: the format's reader must refuse
// what it did not write and leave the plug-in as it was, and what it takes must come back out
// as the canonical bytes of the bank it read. Any wrong answer aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clap/abi.h"
#include "clap/state_format.h"
#include "clap/vastrel_clap.h"

namespace {

using namespace clap;
using vastrel::clapfront::SavedBank;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "clap state fuzzer: %s\n", what);
  std::abort();
}

const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void nothing(const clap_host_t*) {}

const clap_host_t kHost = {CLAP_VERSION, nullptr, "fuzzer", "", "", "1", noExtension, nothing, nothing, nothing};

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  std::size_t chunk;
};

std::vector<std::uint8_t> save(const clap_plugin_t* plugin, const clap_plugin_state_t* state) {
  std::vector<std::uint8_t> bytes;
  clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                       auto* v = static_cast<std::vector<std::uint8_t>*>(s->ctx);
                       v->insert(v->end(), static_cast<const std::uint8_t*>(data),
                                 static_cast<const std::uint8_t*>(data) + size);
                       return static_cast<std::int64_t>(size);
                     }};
  require(state->save(plugin, &out), "save failed");
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One instance for the whole run, as a host that loads session after session into it.
  static const clap_plugin_t* plugin = [] {
    const auto* factory = static_cast<const clap_plugin_factory_t*>(
        vastrel::clapfront::pluginEntry().get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t* made = factory->create_plugin(factory, &kHost, vastrel::kClapId);
    require(made && made->init(made), "no instance");
    return made;
  }();
  const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));

  // The first byte picks how the stream hands the rest out: all at once or in small pieces.
  const std::size_t chunk = size > 0 ? data[0] % 8 : 0;
  Source source{size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0, 0, chunk};
  clap_istream_t in{&source, [](const clap_istream_t* s, void* buffer, std::uint64_t want) -> std::int64_t {
                      auto* src = static_cast<Source*>(s->ctx);
                      std::size_t n = std::min<std::size_t>(want, src->size - src->at);
                      if (src->chunk) n = std::min(n, src->chunk);
                      if (n > 0) std::memcpy(buffer, src->data + src->at, n);
                      src->at += n;
                      return static_cast<std::int64_t>(n);
                    }};

  const std::vector<std::uint8_t> before = save(plugin, state);
  const bool loaded = state->load(plugin, &in);
  const std::vector<std::uint8_t> after = save(plugin, state);
  SavedBank read;
  const bool valid = vastrel::clapfront::decodeState(source.data, source.size, &read);
  require(loaded == valid, "the plug-in and the format disagree about an input");
  if (!loaded) {
    require(after == before, "a refused state changed the plug-in");
  } else {
    const auto canonical = vastrel::clapfront::encodeState(read);
    require(after.size() == canonical.size() && std::memcmp(after.data(), canonical.data(), after.size()) == 0,
            "a loaded state does not come back as the bank it holds");
    SavedBank again;
    require(vastrel::clapfront::decodeState(after.data(), after.size(), &again), "our own state is refused");
  }
  return 0;
}
