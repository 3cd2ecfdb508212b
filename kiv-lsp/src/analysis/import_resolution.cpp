#include "kiv/lsp/import_resolution.hpp"

#include "kiv/lsp/files.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/module_key.hpp"
#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {
namespace {

struct ModuleSource {
  std::string text;
  std::string dir;
  bool is_std = false;
};

// Imported files are read wherever the path points; the editor's buffers are not consulted.
std::optional<ModuleSource> load_module(const std::string& path, const std::string& dir,
                                        ModuleResolution& resolution) {
  if (auto text = std_module_source(path)) return ModuleSource{std::string(*text), dir, true};
  std::string file = import_file_path(path, dir);
  auto text = read_utf8_file(file);
  resolution.files_read.push_back({file, text ? std::optional(text_digest(*text)) : std::nullopt});
  if (!text) return std::nullopt;
  return ModuleSource{std::move(*text), parent_dir(file).value_or(dir), false};
}

// Import chains deeper than this are left unresolved rather than recursed into.
constexpr int max_import_depth = 256;

void resolve_at(const parse::Program& program, const std::string& dir, ModuleResolution& resolution,
                const CheckModule& check, int depth) {
  if (depth > max_import_depth) return;
  for (const auto& stmt : program.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import) continue;
    std::string path(import->path);
    if (resolution.resolved.count(path)) continue;
    // Each module key is attempted once: the guard against cycles and repeats.
    if (!resolution.visited.insert(module_key(path, dir)).second) continue;
    auto source = load_module(path, dir, resolution);
    if (!source) continue;
    ParsedText parsed = parse_text(source->text);
    resolve_at(parsed.program, source->dir, resolution, check, depth + 1);
    if (check(path, parsed.program, source->is_std, resolution) && resolution.resolved.insert(path).second)
      resolution.order.push_back(path);
  }
}

}  // namespace

std::size_t text_digest(std::string_view text) { return std::hash<std::string_view>{}(text) ^ text.size(); }

std::optional<std::size_t> current_digest(const std::string& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::nullopt;
  return text_digest(*text);
}

void resolve_imports(const parse::Program& program, const std::string& dir, ModuleResolution& resolution,
                     const CheckModule& check) {
  resolve_at(program, dir, resolution, check, 0);
}

}  // namespace kiv::lsp
