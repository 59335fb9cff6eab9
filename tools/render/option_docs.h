#pragma once

#include <string>
#include <string_view>

#include "tools/render/options.h"

namespace vastrel::render {

/// [any] The manual page vastrel-render(1) in man(7) markup, made from the same table as
/// --help; `date` goes into its header as it is.
std::string manPage(const CommandText& text, std::string_view version, std::string_view date);

/// [any] A bash completion script for the program: every option, the fixed values of those that
/// have them, file and folder names where a path goes.
std::string bashCompletion(const CommandText& text);

}  // namespace vastrel::render
