#include <iostream>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  quilvane::prepareStandardStreams();
  const std::vector<std::string> arguments = quilvane::commandLineArguments(argc, argv);
  const int status = quilvane::runQuilvane(arguments, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
