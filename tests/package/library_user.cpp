// A program built against the installed library alone: loads a model and
// prints its labels, one a line.
#include <cstdio>

#include "mirel/model.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const mirel::Model model = mirel::Model::load(argv[1]);
    for (const std::string& label : model.labels()) std::printf("%s\n", label.c_str());
    return 0;
}
