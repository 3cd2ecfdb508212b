/*
 * Decides whether a new name is usable and whether the edited modules still check. The name goes
 * through the real lexer. For the modules, the edits are applied in memory and each text is parsed
 * and checked with the other rewritten modules overlaid; an error counts only when the module had
 * none before.
 */
#include "features/rename_check.hpp"

#include <algorithm>

#include "kiv/lex/lexer.hpp"
#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// Exactly one name token and nothing else.
bool lexes_as_one_name(std::string_view text) {
  lex::LexedSource lexed = lex::lex(text, 0);
  std::vector<const lex::Token*> tokens;
  for (const auto& t : lexed.tokens)
    if (!t.is(lex::TokenKind::Eof) && !t.is(lex::TokenKind::Newline)) tokens.push_back(&t);
  // The text comparison rejects what the lexer skips: ` ab` gives the single name `ab`, which
  // differs from the input.
  return tokens.size() == 1 && tokens[0]->is(lex::TokenKind::Ident) && lexed.text(*tokens[0]) == text;
}

std::string rewritten(const ModuleRewrite& rewrite, const std::string& new_name) {
  LineIndex lines(rewrite.text);
  std::string out(rewrite.text);
  // Replaced from last to first, so earlier offsets stay valid. Renaming `ab` to `xyz` in `ab +
  // ab` front to back would move the second site from 5 to 6.
  for (auto it = rewrite.spans.rbegin(); it != rewrite.spans.rend(); ++it) {
    std::size_t from = lines.byte_of(it->start), to = lines.byte_of(it->end);
    out.replace(from, to - from, new_name);
  }
  return out;
}

// The module's first error, parse or check, with every module of `overlay` read as given there.
std::optional<Diagnostic> first_error(std::string_view text, const std::string& dir, const ModuleTexts& overlay,
                                      ModuleChecks& checks) {
  ParsedText parsed = parse_text(text);
  // A parse error is returned at once, without running the check.
  for (const auto& d : parsed.diagnostics)
    if (d.is_error()) return d;
  DocumentCheck checked = check_document(parsed.program, dir, false, checks, &overlay);
  for (const auto& d : checked.check.diagnostics)
    if (d.is_error()) return d;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> invalid_name_reason(std::string_view name) {
  // Must come first, as name.front() below needs a character.
  if (name.empty()) return std::string("The new name is empty");
  if (lex::is_keyword(name)) return quoted(name) + " is a keyword, not a name";
  if (lexes_as_one_name(name)) return std::nullopt;
  if (name.front() >= '0' && name.front() <= '9') return quoted(name) + " is not a valid name: it starts with a digit";
  return quoted(name) + " is not a valid name";
}

std::optional<std::string> rename_breakage(const std::vector<ModuleRewrite>& rewrites, const std::string& new_name,
                                           ModuleChecks& checks) {
  ModuleTexts before, after;
  std::vector<std::string> texts;
  for (const auto& rewrite : rewrites) {
    texts.push_back(rewritten(rewrite, new_name));
    // A module without a key cannot go into the overlays, but its text is still checked below.
    if (!rewrite.key) continue;
    before.emplace(*rewrite.key, std::string(rewrite.text));
    after.emplace(*rewrite.key, texts.back());
  }
  // Starts only once both overlays are complete, so that each module sees all the others
  // rewritten.
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    const ModuleRewrite& rewrite = rewrites[i];
    // True only for a known false; an unset value does not equal false and goes on to the check.
    if (rewrite.clean_before == false) continue;
    auto error = first_error(texts[i], rewrite.dir, after, checks);
    // The error is new only when the module checked clean before: the check of
    // the old texts runs only then.
    if (!error || (!rewrite.clean_before && first_error(rewrite.text, rewrite.dir, before, checks))) continue;
    // The error's offset refers to the rewritten text, so the line is looked up there; positions
    // count lines from 0 and the message from 1.
    uint32_t line = LineIndex(texts[i]).position(error->span.start).line + 1;
    return "Renaming would break " + rewrite.shown + ": line " + std::to_string(line) + ": " + error->message;
  }
  return std::nullopt;
}

}  // namespace kiv::lsp
