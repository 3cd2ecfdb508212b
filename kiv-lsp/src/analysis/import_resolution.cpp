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
  std::string_view text;  // embedded, or held by `read`
  std::shared_ptr<const DiskText> read;
  std::string dir;
  bool is_std = false;
};

DiskText read_directly(const std::string& file) {
  auto text = read_utf8_file(file);
  auto digest = text ? std::optional(text_digest(*text)) : std::nullopt;
  return {std::move(text), digest, std::nullopt};
}

// Imported files are read wherever the path points; the editor's buffers are not consulted.
std::optional<ModuleSource> load_module(const std::string& path, const std::string& key, const std::string& dir,
                                        ModuleResolution& resolution) {
  if (auto text = std_module_source(path)) return ModuleSource{*text, nullptr, dir, true};
  std::string file = import_file_path(path, dir);
  if (resolution.overlay)
    if (auto it = resolution.overlay->find(key); it != resolution.overlay->end())
      return ModuleSource{it->second, nullptr, parent_dir(key).value_or(dir), false};
  auto read = resolution.disk ? resolution.disk->read(file) : std::make_shared<const DiskText>(read_directly(file));
  resolution.files_read.push_back({file, read->digest});
  if (!read->text) return std::nullopt;
  return ModuleSource{*read->text, read, parent_dir(file).value_or(dir), false};
}

// The embedded modules' texts are fixed at build time, so their parses are the same
// for every workspace and are kept for the process.
ModuleParses& embedded_parses() {
  static ModuleParses parses;
  return parses;
}

std::shared_ptr<const ParsedText> parse_of(const ModuleSource& source, const std::string& key,
                                           const ModuleResolution& resolution) {
  if (source.is_std) return embedded_parses().parse(key, source.text);
  if (resolution.parses) return resolution.parses->parse(key, source.text);
  return std::make_shared<const ParsedText>(parse_text(source.text));
}

// Import chains deeper than this are left unresolved rather than recursed into.
constexpr int max_import_depth = 256;

ImportKeys resolve_at(const parse::Program& program, const std::string& dir, ModuleResolution& resolution,
                      const CheckModule& check, int depth) {
  ImportKeys keys;
  for (const auto& stmt : program.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import) continue;
    std::string path(import->path);
    auto [entry, first] = keys.try_emplace(path);
    if (!first) continue;
    entry->second = module_key(path, dir);
    const std::string& key = entry->second;
    if (depth > max_import_depth) continue;
    // Each module key is attempted once: the guard against cycles and repeats.
    if (!resolution.visited.insert(key).second) continue;
    auto source = load_module(path, key, dir, resolution);
    if (!source) continue;
    auto parsed = parse_of(*source, key, resolution);
    ImportKeys imports = resolve_at(parsed->program, source->dir, resolution, check, depth + 1);
    ImportedModule module{path, key, std::move(parsed), source->is_std, imports};
    if (check(module, resolution) && resolution.resolved.insert(key).second) resolution.order.push_back(key);
  }
  return keys;
}

}  // namespace

std::shared_ptr<const ParsedText> ModuleParses::parse(const std::string& key, std::string_view text) {
  {
    std::lock_guard guard(lock_);
    if (auto it = kept_.find(key); it != kept_.end() && it->second.text == text) return it->second.parsed;
  }
  auto parsed = std::make_shared<const ParsedText>(parse_text(text));
  std::lock_guard guard(lock_);
  auto& entry = kept_[key];
  // Another thread may have parsed the same text meanwhile: keep one parse per text.
  if (entry.parsed && entry.text == text) return entry.parsed;
  entry = Kept{std::string(text), parsed};
  return parsed;
}

std::size_t text_digest(std::string_view text) { return std::hash<std::string_view>{}(text) ^ text.size(); }

std::optional<std::size_t> current_digest(const std::string& path, DiskFiles& disk) { return disk.read(path)->digest; }

ImportKeys resolve_imports(const parse::Program& program, const std::string& dir, ModuleResolution& resolution,
                           const CheckModule& check) {
  return resolve_at(program, dir, resolution, check, 0);
}

}  // namespace kiv::lsp
