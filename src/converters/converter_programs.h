#pragma once
// The two converter programs as functions of their console, working in the current
// directory. Each returns the program's exit code: 0 when the table was written, 1 when
// no upload path was typed (the input ended), the input file is missing, gives no area at
// all, or a file could not be read or written (the table already there is then left as
// it was). Names and paths are made storable (converter_console.h) and each area changed
// so is reported.

#include "converters/converter_console.h"

namespace morva {

// qb2morva: flsearch.ctl -> flsearch.mv.
int RunQb2Morva(ConverterConsole& console);

// ra2morva: files.ra -> flsearch.mv.
int RunRa2Morva(ConverterConsole& console);

}  // namespace morva
