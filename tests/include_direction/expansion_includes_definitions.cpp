// Compiled as a file of the expansion library, beside the one that includes
// a music header: the headers of expansion and of the libraries it is built
// on are found, so the other file fails for its direction alone.
#include "common/warnings.h"
#include "definitions/echo_definition.h"
#include "expansion/block_record.h"

int expansionIncludesDefinitions() { return 0; }
