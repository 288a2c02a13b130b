/*
 * Parses the model's template lines before looking at the template file, so lines that do not
 * parse throw even when a file is named.
 */
#include "applier/template_choice.h"

#include <optional>

#include "core/program_exit.h"
#include "core/template_model_lines.h"

namespace mirel::applier {

void chooseTemplate(Options& options, std::span<const NumberedLine> modelTemplateLines) {
    std::optional<FeatureTemplate> modelTemplate;
    if (!modelTemplateLines.empty()) modelTemplate = parseTemplateModelLines(modelTemplateLines, options.modelFile);
    if (options.templateFile.empty()) {
        // With no model lines this assigns an empty optional, clearing any template set earlier.
        options.featureTemplate = std::move(modelTemplate);
        return;
    }
    FeatureTemplate given = readTemplateFile(options.templateFile);
    // A model without a template has nothing to compare, so the file's is accepted as it is.
    if (modelTemplate && modelTemplate->lines != given.lines) {
        throw ProgramExit("Template file " + options.templateFile + " differs from the template model file " +
                              options.modelFile + " was trained with; leave --template out to use the model's.\n",
                          options.templateFile);
    }
    options.featureTemplate = std::move(given);
}

}  // namespace mirel::applier
