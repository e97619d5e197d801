#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = quilvane::runQuilvane(arguments, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
