#include "kiv/lsp/import_resolution.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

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
    std::optional<ParsedText> parsed_file;
    if (!source->is_std) parsed_file = parse_text(source->text);
    const parse::Program& module = source->is_std ? std_module_parse(path).program : parsed_file->program;
    resolve_at(module, source->dir, resolution, check, depth + 1);
    if (check(path, module, source->is_std, resolution) && resolution.resolved.insert(path).second)
      resolution.order.push_back(path);
  }
}

}  // namespace

const ParsedText& std_module_parse(std::string_view path) {
  // The embedded texts never change: each is parsed once per process and kept.
  static std::mutex lock;
  static std::unordered_map<std::string, std::unique_ptr<const ParsedText>> parsed;
  std::lock_guard guard(lock);
  auto& entry = parsed[std::string(path)];
  if (!entry) entry = std::make_unique<const ParsedText>(parse_text(std_module_source(path).value_or("")));
  return *entry;
}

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
