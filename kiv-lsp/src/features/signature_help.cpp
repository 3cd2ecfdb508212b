/*
 * Answers a signature help request with a single signature for the call around the cursor. The
 * callee's checked type decides how many parameters there are; their names come from a lambda
 * declared at the top level of the same text, and the documentation from a declaration there or
 * else from the module index. Without a call, a typed callee or a function type there is no
 * answer, while missing names or documentation only make it plainer.
 */
#include "kiv/lsp/signature_help.hpp"

#include "kiv/lsp/doc_comments.hpp"
#include "kiv/lsp/features/call_site.hpp"
#include "kiv/lsp/features/function_params.hpp"
#include "kiv/lsp/features/signature_labels.hpp"
#include "kiv/lsp/type_text.hpp"

namespace kiv::lsp {
namespace {

using parse::Stmt;

// A `val` that takes its value apart by pattern never matches, even if the pattern binds the name.
bool binds_name(const Stmt::Val& val, std::string_view name) {
  auto* binding = val.pattern ? val.pattern->as<parse::Pattern::Binding>() : nullptr;
  return binding && binding->name == name;
}

// The parameters of the first top-level `val` or `var` of that name bound to a lambda.
const parse::Expr::Lambda* declared_lambda(const parse::List<Stmt>& stmts, std::string_view name) {
  for (const Stmt& stmt : stmts) {
    const parse::Expr* value = nullptr;
    if (auto* val = stmt.as<Stmt::Val>(); val && binds_name(*val, name)) value = val->value;
    else if (auto* var = stmt.as<Stmt::Var>(); var && var->name == name) value = var->value;
    // A declaration of that name without a lambda value does not end the search; a later one can
    // still supply the parameters.
    if (auto* lambda = value ? value->as<parse::Expr::Lambda>() : nullptr) return lambda;
  }
  return nullptr;
}

// The first top-level `val`, `var` or type declaration of that name.
const Stmt* declaration_of(const parse::List<Stmt>& stmts, std::string_view name) {
  // Unlike the search for a lambda, this stops at the first declaration of the name, whatever its
  // value is.
  for (const Stmt& stmt : stmts) {
    auto* val = stmt.as<Stmt::Val>();
    auto* var = stmt.as<Stmt::Var>();
    auto* type = stmt.as<Stmt::TypeDecl>();
    if ((val && binds_name(*val, name)) || (var && var->name == name) || (type && type->name == name)) return &stmt;
  }
  return nullptr;
}

// Makes an empty comment count as none, so that the caller goes on to its next source.
std::optional<DocComment> non_empty(std::optional<DocComment> doc) {
  if (doc && doc->empty()) return std::nullopt;
  return doc;
}

// The text's own declaration comes first. If it is absent or has no documentation, the index is
// asked, which needs the document's key.
std::optional<DocComment> callee_documentation(const Analysis& analysis, std::string_view name,
                                               const DocumentRef& document, const ModuleIndex& index) {
  if (const Stmt* decl = declaration_of(analysis.parsed.program.stmts, name))
    if (auto doc = non_empty(doc_comment(analysis.text, decl->span().start))) return doc;
  if (!document.key) return std::nullopt;
  return non_empty(doc_from_index(index, *document.key, name));
}

// The result is a view into `analysis.text` and must not outlive it. The span counts characters,
// hence the conversion to bytes.
std::string_view text_of(const Analysis& analysis, Span span) {
  std::size_t from = analysis.index.byte_of(span.start), to = analysis.index.byte_of(span.end);
  return std::string_view(analysis.text).substr(from, to - from);
}

}  // namespace

std::optional<SignatureHelp> signature_help(const Analysis& analysis, Position position, const DocumentRef& document,
                                            const ModuleIndex& index) {
  uint32_t cursor = analysis.index.offset(position);
  auto call = enclosing_call(analysis.parsed.program.stmts, analysis.text, analysis.index, cursor);
  if (!call) return std::nullopt;
  const check::TypedSpan* callee = innermost_typed_span(analysis.typed_spans(), call->callee_span.start);
  if (!callee) return std::nullopt;
  std::string type = render_type(callee->text);
  // This is empty when the type is not a function's, and then there is nothing to show.
  auto types = function_param_types(type);
  if (!types) return std::nullopt;

  std::string_view name = text_of(analysis, call->callee_span);
  // The lambda is found by name alone, so its names are used only when their count equals that of
  // the type's parameters. With two names against three types, `names` stays empty and the labels
  // show bare types.
  std::optional<std::vector<std::string>> names;
  if (auto* lambda = name.empty() ? nullptr : declared_lambda(analysis.parsed.program.stmts, name))
    if (auto found = lambda_param_names(lambda->params); found.size() == types->size()) names = std::move(found);
  auto doc = name.empty() ? std::nullopt : callee_documentation(analysis, name, document, index);

  std::vector<std::string> labels = param_labels(*types, names);
  SignatureInformation signature;
  signature.label = signature_label(labels, type);
  if (doc) signature.documentation = signature_documentation(*doc);
  signature.parameters = parameter_infos(labels, names, doc);
  // The same index goes into the signature and into the help around it, whose 0 selects the only
  // signature.
  uint32_t active = active_parameter(analysis.text, analysis.index, call->args_start, cursor, types->size());
  signature.active_parameter = active;
  return SignatureHelp{{std::move(signature)}, 0, active};
}

}  // namespace kiv::lsp
