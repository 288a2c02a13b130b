// The template the applier reads its example file by: the one the model
// carries, or the one --template names; given both, they must be the same.
#pragma once

#include <span>

#include "core/feature_template.h"
#include "core/options.h"

namespace mirel::applier {

// Sets `options.featureTemplate` from the model's template lines (empty for
// a model without a template) and `options.templateFile`. Throws
// ProgramExit when the lines do not parse, when the file cannot be read or
// does not parse, and when both are given and differ.
void chooseTemplate(Options& options, std::span<const NumberedLine> modelTemplateLines);

}  // namespace mirel::applier
