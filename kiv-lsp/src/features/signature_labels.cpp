/*
 * Builds the text parts of a signature: parameter names, labels, the whole label line and the
 * Markdown documentation. Names, types and labels are matched by index, so the lists must keep one
 * entry for each parameter in declaration order.
 */
#include "kiv/lsp/features/signature_labels.hpp"

#include "features/unicode_trim.hpp"
#include "kiv/lsp/features/function_params.hpp"

namespace kiv::lsp {

// A parameter that is not a plain name yields "_" instead of being left out, which keeps the count
// and the later indexes right.
std::vector<std::string> lambda_param_names(const parse::List<parse::Param>& params) {
  std::vector<std::string> names;
  for (const parse::Param& param : params) {
    auto* binding = param.pattern ? param.pattern->as<parse::Pattern::Binding>() : nullptr;
    names.emplace_back(binding ? std::string(binding->name) : "_");
  }
  return names;
}

// With the name `a` and the type `Int` the label is `a: Int`; without a name it is `Int`.
std::vector<std::string> param_labels(const std::vector<std::string>& types,
                                      const std::optional<std::vector<std::string>>& names) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < types.size(); ++i)
    labels.push_back(names && i < names->size() ? (*names)[i] + ": " + types[i] : types[i]);
  return labels;
}

std::vector<ParameterInformation> parameter_infos(const std::vector<std::string>& labels,
                                                  const std::optional<std::vector<std::string>>& names,
                                                  const std::optional<DocComment>& comment) {
  std::vector<ParameterInformation> infos;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    ParameterInformation info{labels[i], std::nullopt};
    if (names && i < names->size() && comment) {
      for (const ParamDoc& doc : comment->params) {
        // The first entry with the parameter's name decides: if its description is blank the
        // parameter stays undocumented, and later entries are not tried.
        if (doc.name != (*names)[i]) continue;
        std::string_view description = trim(doc.description);
        if (!description.empty()) info.documentation = MarkupContent{"markdown", std::string(description)};
        break;
      }
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

// Joins the labels and appends the rendered type from its arrow on: `a: Int` and `(Int) => Bool`
// give `(a: Int) => Bool`.
std::string signature_label(const std::vector<std::string>& labels, std::string_view rendered_type) {
  std::string label = "(";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) label += ", ";
    label += labels[i];
  }
  label += ") ";
  std::size_t arrow = std::string_view::npos;
  // Searching from the closing parenthesis skips arrows inside parameter types, as in `((Int) =>
  // Str) => Bool`. If no arrow is found, the label ends after its own parenthesis and the trailing
  // space is trimmed.
  if (auto close = closing_paren(rendered_type, 0)) arrow = rendered_type.find("=>", *close);
  if (arrow != std::string_view::npos) label += rendered_type.substr(arrow);
  return std::string(trim_end(label));
}

std::optional<MarkupContent> signature_documentation(const DocComment& comment) {
  std::string text = join_paragraphs(comment.description);
  // A description of blanks only is cleared, so that the returns part does not start with an empty
  // paragraph.
  if (trim(text).empty()) text.clear();
  if (comment.returns)
    if (std::string_view returns = trim(*comment.returns); !returns.empty())
      text += (text.empty() ? "" : "\n\n") + ("**Returns** " + std::string(returns));
  if (text.empty()) return std::nullopt;
  return MarkupContent{"markdown", std::move(text)};
}

}  // namespace kiv::lsp
