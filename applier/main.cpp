// Mirel_tag: labels a data file with a trained CRF model.
#include <cstdio>

#include "core/options.h"

int main() {
    mirel::printBanner();
    return 0;
}
