// The template lines of a model file: right after its header, one line
// "#template:" + template line per line of the template, so that readers
// that skip "#" lines still load the model.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/feature_template.h"

namespace mirel {

inline constexpr std::string_view kTemplateLinePrefix = "#template:";

inline bool isTemplateModelLine(std::string_view line) { return line.starts_with(kTemplateLinePrefix); }

// The model file's lines for `featureTemplate`, in order.
std::vector<std::string> templateModelLines(const FeatureTemplate& featureTemplate);

// The template of the model file `modelPath` from its template lines (each
// with its line number in the file); throws ProgramExit naming the model
// file and line when they do not parse.
FeatureTemplate parseTemplateModelLines(std::span<const NumberedLine> lines, const std::string& modelPath);

}  // namespace mirel
