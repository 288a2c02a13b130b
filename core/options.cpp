/*
 * Prints the start-up notice as one fixed text through consolePrintf; it reads no option.
 */
#include "core/options.h"

#include "core/console.h"

#include <cstdio>

namespace mirel {

void printBanner() {
    consolePrintf(
        "\n"
        "Mirel 1.0: sequence labelling with linear-chain Conditional Random Fields.\n"
        "This program comes with ABSOLUTELY NO WARRANTY; use it at your own risk.\n"
        "\n");
}

}  // namespace mirel
