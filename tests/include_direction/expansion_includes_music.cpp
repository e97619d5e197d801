// Compiled as a file of the expansion library: music is built on expansion,
// so this include goes against the direction and must not be found.
#include "music/expanded_block.h"

int expansionIncludesMusic() { return 0; }
