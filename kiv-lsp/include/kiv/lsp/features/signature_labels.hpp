#pragma once
// The parts of a signature-help answer built from a callee's rendered type, its
// lambda's parameter names and its documentation comment.
#include <optional>
#include <string>
#include <vector>

#include "kiv/lsp/doc_comments.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

// Each parameter's plain-binding name, or "_" for a destructuring pattern.
std::vector<std::string> lambda_param_names(const parse::List<parse::Param>& params);

// "name: type" where a name is known for the index, else the type alone.
std::vector<std::string> param_labels(const std::vector<std::string>& types,
                                      const std::optional<std::vector<std::string>>& names);

// One entry per label; documented from the comment's "@param" of the same name.
std::vector<ParameterInformation> parameter_infos(const std::vector<std::string>& labels,
                                                  const std::optional<std::vector<std::string>>& names,
                                                  const std::optional<DocComment>& comment);

// "(labels) => result": the labels joined with ", ", then the rendered type from the
// "=>" after its own parameter list, trailing white space removed.
std::string signature_label(const std::vector<std::string>& labels, std::string_view rendered_type);

// The description's paragraphs and the "**Returns**" line; none when both are blank.
std::optional<MarkupContent> signature_documentation(const DocComment& comment);

}  // namespace kiv::lsp
