// A system unit: its system headers are where they belong.
#include <sys/stat.h>
#include <unistd.h>
