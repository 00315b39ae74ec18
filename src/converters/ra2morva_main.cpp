// ra2morva: builds Flsearch.mv from Remote Access's files.ra in the current directory.

#include <unistd.h>

#include <iostream>

#include "converters/converter_programs.h"

int main() {
  morva::ConverterConsole console{std::cin, std::cout, isatty(STDOUT_FILENO) == 1,
                                  isatty(STDIN_FILENO) == 1};
  return morva::RunRa2Morva(console);
}
