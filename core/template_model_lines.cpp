/*
 * Converts a feature template to prefixed model-file lines and back.
 */
#include "core/template_model_lines.h"

#include <vector>

namespace mirel {

std::vector<std::string> templateModelLines(const FeatureTemplate& featureTemplate) {
    std::vector<std::string> lines;
    for (const std::string& line : featureTemplate.lines) lines.push_back(std::string(kTemplateLinePrefix) + line);
    return lines;
}

FeatureTemplate parseTemplateModelLines(std::span<const NumberedLine> lines, const std::string& modelPath) {
    std::vector<NumberedLine> texts;
    for (const NumberedLine& line : lines) {
        // The prefix is cut by length, unchecked, so callers must pass only lines that
        // isTemplateModelLine accepts. The line number is kept for error messages.
        texts.push_back({line.text.substr(kTemplateLinePrefix.size()), line.number});
    }
    return parseTemplate(texts, "Model file", modelPath);
}

}  // namespace mirel
