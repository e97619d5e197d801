#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/run.h"
#include "driver/song_file.h"

int main(int argc, char** argv) {
  quilvane::prepareProcess();
  quilvane::prepareStandardStreams();
  int status = 1;
  try {
    const std::vector<std::string> arguments = quilvane::commandLineArguments(argc, argv);
    status = quilvane::runQuilvane(arguments, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // Nothing is replaced before the whole result is in memory, and a file
    // half made is removed on the way here.
    std::cerr << "quilvane: out of memory; nothing is written\n";
    return 1;
  }
  std::cout.flush();
  std::cerr.flush();
  return status;
}
