#include "kiv/lsp/check_step.hpp"

#include <algorithm>
#include <mutex>

namespace kiv::lsp {
namespace {

// A standard-library module whose source is still only its header exports nothing, and
// imports from it are not held to that empty list.
bool exports_listed(bool is_std, const check::ModuleSignatures& signatures) {
  return !is_std || !signatures.values.empty() || !signatures.types.empty();
}

std::shared_ptr<const check::ModuleSignatures> check_imported(const parse::Program& module,
                                                              const check::ModuleContext& seen, bool is_std) {
  check::ModuleContext context = seen;
  context.with_overloads = false;
  context.stdlib_mode = is_std;
  context.allow_intrinsics = is_std;
  check::ModuleCheck checked = check::check_module(module, context);
  if (!checked.succeeded) return nullptr;
  return std::make_shared<const check::ModuleSignatures>(std::move(checked.signatures));
}

// What the module's check sees of each module it imports, in the order of its imports.
std::vector<SeenImport> seen_imports(const parse::Program& module, const check::ModuleContext& seen) {
  std::vector<SeenImport> out;
  for (const auto& stmt : module.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import) continue;
    auto found = seen.modules.find(std::string(import->path));
    if (found == seen.modules.end()) out.emplace_back();
    else out.push_back({found->second.signatures, found->second.exports_listed});
  }
  return out;
}

// Every module checked so far in one resolution.
struct CheckedModules {
  std::unordered_map<std::string, check::VisibleModule> by_key;
  // Under the path that first reached each module: the checker's hints name the modules a
  // program does not import itself by these.
  std::unordered_map<std::string, check::VisibleModule> by_first_path;

  void add(const ImportedModule& module, check::VisibleModule visible) {
    by_first_path.try_emplace(module.written_path, visible);
    by_key[module.key] = std::move(visible);
  }

  // What a program sees: every module so far, each path it imports itself naming the
  // module that path reaches from the program's directory, or nothing.
  check::ModuleContext visible_to(const ImportKeys& imports) const {
    check::ModuleContext context;
    context.modules = by_first_path;
    for (const auto& [path, key] : imports) {
      if (auto found = by_key.find(key); found != by_key.end()) context.modules[path] = found->second;
      else context.modules.erase(path);
    }
    return context;
  }
};

// The embedded modules' checks, which every ModuleChecks that shares them reads.
ModuleChecks& embedded_checks() {
  static ModuleChecks checks(ModuleChecks::Embedded::own);
  return checks;
}

}  // namespace

std::shared_ptr<const check::ModuleSignatures> ModuleChecks::signatures(const ImportedModule& module,
                                                                        const check::ModuleContext& seen) {
  if (module.is_std && embedded_ == Embedded::shared) return embedded_checks().signatures(module, seen);
  std::vector<SeenImport> imports = seen_imports(module.program(), seen);
  {
    std::lock_guard guard(lock_);
    auto& views = entries_[module.key];
    auto found = std::find_if(views.begin(), views.end(),
                              [&](const Entry& e) { return e.parsed == module.parsed && e.imports == imports; });
    if (found != views.end()) {
      std::rotate(found, found + 1, views.end());
      return views.back().signatures;
    }
  }
  auto result = check_imported(module.program(), seen, module.is_std);
  std::lock_guard guard(lock_);
  auto& views = entries_[module.key];
  // Views of an earlier text are of no further use.
  std::erase_if(views, [&](const Entry& e) { return e.parsed != module.parsed; });
  if (views.size() >= max_views) views.erase(views.begin());
  views.push_back(Entry{module.parsed, std::move(imports), result});
  return result;
}

DocumentCheck check_document(const parse::Program& program, const std::string& base_dir, bool as_std,
                             ModuleChecks& checks, const ModuleTexts* overlay) {
  DocumentCheck out;
  CheckedModules checked;
  ModuleResolution resolution;
  resolution.overlay = overlay;
  resolution.disk = &checks.disk();
  resolution.parses = &checks.parses();
  ImportKeys imports =
      resolve_imports(program, base_dir, resolution, [&](const ImportedModule& module, const ModuleResolution&) {
        auto signatures = checks.signatures(module, checked.visible_to(module.imports));
        if (!signatures) return false;
        checked.add(module, {signatures, exports_listed(module.is_std, *signatures)});
        out.modules[module.key] = std::move(signatures);
        return true;
      });
  check::ModuleContext seen = checked.visible_to(imports);
  seen.stdlib_mode = as_std;
  seen.allow_intrinsics = as_std;
  // An importer of this program takes its signatures from the module checks, never from here.
  seen.with_signatures = false;
  out.check = check::check_module(program, seen);
  out.files_read = std::move(resolution.files_read);
  return out;
}

DocumentCheck check_document(const parse::Program& program, const std::string& base_dir, bool as_std) {
  ModuleChecks checks;
  return check_document(program, base_dir, as_std, checks);
}

}  // namespace kiv::lsp
