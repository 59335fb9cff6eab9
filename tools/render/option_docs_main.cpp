// Writes the renderer's manual page or its bash completion, both made from the option table
// that --help is made from, so none of the three can say something the others do not.
//   vastrel-render-docs man VERSION DATE > vastrel-render.1
//   vastrel-render-docs bash > vastrel-render
#include <cstdio>
#include <string>

#include "tools/render/option_docs.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  std::string text;
  if (what == "man" && argc == 4) {
    text = vastrel::render::manPage(vastrel::render::commandText(), argv[2], argv[3]);
  } else if (what == "bash" && argc == 2) {
    text = vastrel::render::bashCompletion(vastrel::render::commandText());
  } else {
    std::fputs("usage: vastrel-render-docs man VERSION DATE | bash\n", stderr);
    return 2;
  }
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
