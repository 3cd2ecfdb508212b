#include "kiv/lsp/check_step.hpp"

#include <mutex>

namespace kiv::lsp {
namespace {

// A standard-library module whose source is still only its header exports nothing, and
// imports from it are not held to that empty list.
bool exports_listed(bool is_std, const check::ModuleSignatures& signatures) {
  return !is_std || !signatures.values.empty() || !signatures.types.empty();
}

// A standard-library module imports only other catalogue modules and their graph
// has no cycle (a test holds it to that), so it sees the same signatures in every
// resolution and its check is done once per process. Null: it failed its check.
class StdChecks {
 public:
  template <class Check>
  std::shared_ptr<const check::ModuleSignatures> get(const std::string& path, Check&& run) {
    {
      std::lock_guard guard(lock_);
      if (auto it = done_.find(path); it != done_.end()) return it->second;
    }
    auto result = run();
    std::lock_guard guard(lock_);
    return done_.try_emplace(path, std::move(result)).first->second;
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<const check::ModuleSignatures>> done_;
};

StdChecks& STD_CHECKS() {
  static StdChecks checks;
  return checks;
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

}  // namespace

DocumentCheck check_document(const parse::Program& program, const std::string& base_dir, bool as_std) {
  DocumentCheck out;
  check::ModuleContext seen;  // every module checked so far, as the next one sees them
  ModuleResolution resolution;
  resolve_imports(program, base_dir, resolution,
                  [&](const std::string& path, const parse::Program& module, bool is_std, const ModuleResolution&) {
                    auto signatures = is_std ? STD_CHECKS().get(path, [&] { return check_imported(module, seen, true); })
                                             : check_imported(module, seen, false);
                    if (!signatures) return false;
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
