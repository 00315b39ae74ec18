#pragma once
// The caller's download ratio and the statistics screen (main-menu "Y").

#include <string>

#include "door/app/door.h"

namespace morva {

// The current ratio in single precision: with RatioMode "K" UserDownK / UserUpK,
// otherwise UserDownloads / UserUploads; a divisor of 0 counts as 1.
float ComputeCurrentRatio(const Session& door);

// A single-precision number as the door shows it: a blank before a value that is not
// negative (a minus sign otherwise), then the shortest decimal form with up to 7
// significant digits, without a zero before the point below 1: " 3", " .5", " .3333333",
// "-2.5". Never in exponent form.
std::string SingleWithLeadingBlank(float value);

// ClearScreen, the nine lines of statistics, Pause.
void ShowCallerStatistics(Door& door);

}  // namespace morva
