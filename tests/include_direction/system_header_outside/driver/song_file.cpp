// A neutral unit that includes a system header: refused.
#include <string>
#include <unistd.h>
