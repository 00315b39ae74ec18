// qb2morva: builds Flsearch.mv from QuickBBS's flsearch.ctl in the current directory.
// It takes no options but "--help" and "--version".

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "converters/converter_programs.h"
#include "platform/dos/dos_path.h"
#include "platform/os/program_texts.h"

int main(int argc, char** argv) {
  morva::SetDriveMap(morva::DriveMapFromEnvironment());  // the drives, read once
  // Only a lone argument is looked up as a standard option. One that is not recognised gives kNone
  // and falls through to the refusal below, as does "--help" with a second word after it.
  if (argc == 2) {
    const morva::StandardOption option = morva::StandardOptionOf(argv[1]);
    if (option != morva::StandardOption::kNone) {
      return morva::ShowStandardOption(
          option, "qb2morva",
          "Usage: qb2morva\n"
          "       qb2morva --help | --version\n"
          "Builds flsearch.mv from QuickBBS's flsearch.ctl in the current directory, asking\n"
          "for the upload directory on standard input. Exit code 0 when the table was\n"
          "written, 1 when it was not (the old table is left as it was). See qb2morva(1).\n");
    }
  }
  // Exit code 2 keeps a wrong command line apart from 1, which means that the conversion ran and
  // wrote no table.
  if (argc > 1) {
    std::fputs("qb2morva: takes no options (see qb2morva --help)\n", stderr);
    return 2;
  }
  morva::ConverterConsole console{std::cin, std::cout, isatty(STDOUT_FILENO) == 1,
                                  isatty(STDIN_FILENO) == 1};
  // The converter's 0 or 1 becomes the exit code unchanged.
  return morva::RunQb2Morva(console);
}
