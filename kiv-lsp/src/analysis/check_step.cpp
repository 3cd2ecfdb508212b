#include "kiv/lsp/check_step.hpp"

namespace kiv::lsp {
namespace {

// A standard-library module whose source is still only its header exports nothing, and
// imports from it are not held to that empty list.
bool exports_listed(bool is_std, const check::ModuleSignatures& signatures) {
  return !is_std || !signatures.values.empty() || !signatures.types.empty();
}

}  // namespace

DocumentCheck check_document(const parse::Program& program, const std::string& base_dir, bool as_std) {
  DocumentCheck out;
  check::ModuleContext seen;  // every module checked so far, as the next one sees them
  ModuleResolution resolution;
  resolve_imports(program, base_dir, resolution,
                  [&](const std::string& path, const parse::Program& module, bool is_std, const ModuleResolution&) {
                    check::ModuleContext context = seen;
                    context.with_overloads = false;
                    context.stdlib_mode = is_std;
                    context.allow_intrinsics = is_std;
                    check::ModuleCheck checked = check::check_module(module, context);
                    if (!checked.succeeded) return false;
                    auto signatures = std::make_shared<const check::ModuleSignatures>(std::move(checked.signatures));
                    seen.modules[path] = check::VisibleModule{signatures, exports_listed(is_std, *signatures)};
                    out.modules[path] = std::move(signatures);
                    return true;
                  });
  seen.stdlib_mode = as_std;
  seen.allow_intrinsics = as_std;
  out.check = check::check_module(program, seen);
  out.files_read = std::move(resolution.files_read);
  return out;
}

}  // namespace kiv::lsp
