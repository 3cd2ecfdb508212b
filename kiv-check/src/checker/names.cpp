/*
 * Fills in the `{}` patterns of the checker's messages, reports a binding that reuses a name from
 * an enclosing scope, and lays out the explanation of a type mismatch. bind_name works on state
 * kept in the Checker: it looks the name up in the scopes, adds to the diagnostics, and remembers
 * the span so that the same one is not reported twice.
 */
#include <cctype>

#include "assign.hpp"
#include "check.hpp"

namespace kiv::check {

// `{}` takes the next argument and `{1}` names one by index without moving that count, so "{} {1}
// {}" with a and b gives "a b b". A placeholder past the end of args, or one without a closing
// brace, is copied as written. Inserted text is not scanned again, so braces in a type's text stay
// as they are.
std::string fill_message(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      std::size_t j = i + 1;
      while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
      if (j < pattern.size() && pattern[j] == '}') {
        std::size_t index = next;
        if (j > i + 1) index = std::stoul(std::string(pattern.substr(i + 1, j - i - 1)));
        else ++next;
        if (index < args.size()) {
          out += args[index];
          i = j;
          continue;
        }
      }
    }
    out += pattern[i];
  }
  return out;
}

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Names the checker makes up itself, and the built-ins, are never reported.
bool is_exempt_from_shadowing(std::string_view name) {
  if (name.empty() || name == "_" || name == "$" || starts_with(name, "$")) return true;
  if (name.size() >= 8 && (starts_with(name, "__destr_") || starts_with(name, "__param_"))) return true;
  return name.size() >= 4 && starts_with(name, "kiv_");
}

}  // namespace

void bind_name(Checker& checker, std::string_view name, Span span) {
  if (is_exempt_from_shadowing(name)) return;
  if (checker.reported_shadow_spans.count(span)) return;
  auto found = checker.env.lookup_with_depth(name);
  if (!found) return;
  auto [depth, binding] = *found;
  // Depth counts from the outermost scope: with 3 scopes, depth 2 is the innermost and passes,
  // while depth 1 is reported.
  if (depth + 1 >= checker.env.scope_count()) return;
  if (checker.overload_binding_ids.count(binding->id)) return;
  checker.reported_shadow_spans.insert(span);
  std::vector<std::string> args{std::string(name)};
  Diagnostic d = Diagnostic::error(fill_message("`{}` shadows a binding from an enclosing scope", args), span)
                     .with_hint(fill_message(
                         "rename this binding; Kiv does not allow an inner scope to reuse the outer name `{}`", args));
  if (binding->decl_span)
    d = std::move(d).with_note(*binding->decl_span, fill_message("`{}` is already bound here", args));
  checker.diagnostics.push_back(std::move(d));
}

std::optional<std::string> mismatch_detail(const Checker& checker, const Type& source, const Type& target) {
  std::vector<std::string> lines;
  explain_mismatch(source, target, &checker.env, checker.stdlib_mode, 0, lines);
  if (lines.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += '\n';
    // The indent grows by two spaces a line, so each reason sits under the one it explains.
    out += std::string(2 * (i + 1), ' ');
    out += "↳ " + lines[i];
  }
  return out;
}

}  // namespace kiv::check
