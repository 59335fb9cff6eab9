#include "tools/render/option_docs.h"

#include <cctype>

namespace vastrel::render {
namespace {

/// Text as roff shows it: backslashes and hyphens escaped (a bare "-" may be typeset as a
/// hyphen, and the options must stay copyable), no line starting with a control character.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

/// One roff input line per paragraph; a leading "." or "'" would be taken as a request.
std::string paragraphs(std::string_view text) {
  std::string out;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find("\n\n");
    if (!first) out += ".PP\n";
    const std::string_view paragraph = text.substr(0, end);
    if (paragraph.starts_with('.') || paragraph.starts_with('\'')) out += "\\&";
    out += roff(paragraph) + "\n";
    first = false;
    if (end == std::string_view::npos) break;
    text = text.substr(end + 2);
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string manLabel(const OptionRow& row) {
  std::string label;
  if (row.shortName != '\0') label.append("\\fB\\-").append(1, row.shortName).append("\\fR");
  if (!row.longName.empty()) {
    label.append(label.empty() ? "" : ", ").append("\\fB\\-\\-").append(roff(row.longName)).append("\\fR");
  }
  if (row.takesValue()) label.append(" \\fI").append(roff(row.valueName)).append("\\fR");
  return label;
}

std::string names(const CommandText& text) {
  std::string out;
  for (const OptionRow& row : text.options) {
    if (row.shortName != '\0') out.append(out.empty() ? "-" : " -").append(1, row.shortName);
    if (!row.longName.empty()) out.append(out.empty() ? "--" : " --").append(row.longName);
  }
  return out;
}

}  // namespace

std::string manPage(const CommandText& text, std::string_view version, std::string_view date) {
  const std::string name(text.name);
  std::string out = ".\\\" Made from the renderer's option table; edit that, not this file.\n";
  out += ".TH " + upper(roff(name)) + " 1 \"" + std::string(date) + "\" \"" + roff(name) + " " + roff(version) +
         "\" \"User Commands\"\n";
  // File names and options stay whole: no hyphenation, ragged right.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n" + roff(name) + " \\- " + roff(text.summary) + "\n";
  out += ".SH SYNOPSIS\n";
  for (std::size_t i = 0; i < text.synopsis.size(); ++i) {
    if (i > 0) out += ".br\n";
    out += "\\fB" + roff(name) + "\\fR " + roff(text.synopsis[i]) + "\n";
  }
  out += ".SH DESCRIPTION\n" + paragraphs(text.description);
  out += ".SH OPTIONS\n";
  for (const GroupText& group : text.groups) {
    out += ".SS \"" + roff(group.title) + "\"\n";
    if (!group.text.empty()) out += paragraphs(group.text);
    for (const OptionRow& row : text.options) {
      if (row.group != group.group) continue;
      out += ".TP\n" + manLabel(row) + "\n" + paragraphs(row.help);
    }
  }
  for (const auto& [title, body] : text.notes) out += ".SH \"" + upper(roff(title)) + "\"\n" + paragraphs(body);
  return out;
}

std::string bashCompletion(const CommandText& text) {
  std::string function = std::string("_").append(text.name);
  for (char& c : function) {
    if (c == '-') c = '_';
  }
  std::string out = std::string("# bash completion for ")
                        .append(text.name)
                        .append("; made from its option table, edit that, not this file.\n");
  out += function + "()\n{\n";
  out += "    local cur prev words cword split\n";
  out += "    _init_completion -s || return\n\n";
  // After "--" every word is a file.
  out += "    local i\n    for ((i = 1; i < cword; i++)); do\n";
  out += "        if [[ ${words[i]} == -- ]]; then\n            _filedir\n            return\n        fi\n    done\n\n";
  out += "    case $prev in\n";
  // One arm per kind of value; options with their own words get one each.
  auto arm = [&](const std::string& patterns, const std::string& action) {
    if (!patterns.empty())
      out += "        " + patterns + ")\n            " + action + "\n            return\n            ;;\n";
  };
  auto patternsOf = [](const OptionRow& row) {
    std::string patterns;
    if (row.shortName != '\0') patterns.append("-").append(1, row.shortName);
    if (!row.longName.empty()) patterns.append(patterns.empty() ? "--" : "|--").append(row.longName);
    return patterns;
  };
  auto patternsFor = [&](Completion kind) {
    std::string patterns;
    for (const OptionRow& row : text.options) {
      if (row.takesValue() && row.completion == kind)
        patterns.append(patterns.empty() ? "" : "|").append(patternsOf(row));
    }
    return patterns;
  };
  arm(patternsFor(Completion::kFile), "_filedir");
  arm(patternsFor(Completion::kFolder), "_filedir -d");
  for (const OptionRow& row : text.options) {
    if (row.takesValue() && row.completion == Completion::kWords) {
      arm(patternsOf(row), std::string("COMPREPLY=($(compgen -W '").append(row.words).append("' -- \"$cur\"))"));
    }
  }
  // A number or free text: offer nothing rather than file names.
  arm(patternsFor(Completion::kNone), ":");
  out += "    esac\n\n    $split && return\n\n";
  out += "    if [[ $cur == -* ]]; then\n";
  out += "        COMPREPLY=($(compgen -W '" + names(text) + "' -- \"$cur\"))\n";
  out += "        return\n    fi\n    _filedir\n";
  out += "} &&\n    complete -F " + function + " " + std::string(text.name) + "\n";
  return out;
}

}  // namespace vastrel::render
