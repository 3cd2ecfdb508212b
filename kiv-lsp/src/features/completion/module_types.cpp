#include "kiv/lsp/features/completion/module_types.hpp"

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/type_text.hpp"

namespace kiv::lsp {
namespace {

std::shared_ptr<const NamedTypes> named_types_of(const Analysis& analysis) {
  auto types = std::make_shared<NamedTypes>();
  if (const check::CheckedProgram* checked = analysis.checked())
    for (const auto& [name, type] : named_value_types(checked->stmts)) (*types)[name] = render_type(type.str());
  return types;
}

}  // namespace

std::shared_ptr<const NamedTypes> ModuleTypes::of(const std::string& key, const std::string& text,
                                                  const std::optional<std::string>& dir) {
  std::lock_guard guard(lock_);
  auto found = entries_.find(key);
  if (found != entries_.end() && found->second.text == text && found->second.dir == dir &&
      inputs_unchanged(found->second.base_dir, found->second.files_read, dir))
    return found->second.types;
  Analysis analysis = analyze(text, dir);
  Entry entry{text, dir, analysis.base_dir, analysis.files_read, named_types_of(analysis)};
  auto types = entry.types;
  entries_[key] = std::move(entry);
  return types;
}

ModuleTypes& MODULE_TYPES() {
  static ModuleTypes types;
  return types;
}

}  // namespace kiv::lsp
