/*
 * Turns the caller's upload and download counters into a ratio and paints them on one statistics
 * screen. RatioMode "K" switches both the ratio and the remaining allowance from files to
 * kilobytes, so the two stay in the same unit. ShowCallerStatistics reads door.menu.CurrentRatio
 * instead of calling ComputeCurrentRatio, so that field must be brought up to date before the
 * screen is shown.
 */
#include "door/app/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "door/session/console.h"

namespace morva {

namespace {

// More digits would expose binary rounding: 0.1f widened to double is about 0.10000000149, which 7
// digits bring back to ".1".
constexpr int kSignificantDigits = 7;

std::string Blanks(int64_t count) {
  // A negative count cast to size_t would become a huge length and make the string constructor
  // throw.
  return std::string(static_cast<size_t>(std::max<int64_t>(count, 0)), ' ');
}

bool KiloMode(const Session& door) {
  return door.settings.RatioMode == "K";
}

// The magnitude of `value` written out positionally from its 7 significant digits,
// trailing zeros (and a bare point) removed, no zero before the point: "0.5" -> ".5".
std::string PositionalDigits(double magnitude) {
  char buf[64];
  // d.dddddde[+-]xx: the value rounded to 7 significant digits, as single precision holds.
  std::snprintf(buf, sizeof buf, "%.*e", kSignificantDigits - 1, magnitude);
  const std::string text = buf;
  const size_t e = text.find('e');
  // Skips the point at index 1: "2.500000e+00" gives "2500000", which the loop below trims to
  // "25".
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);  // 7 digits
  const int exponent = std::atoi(text.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // 0.05 has digits "5" and exponent -2, so pointAt is -1 and the result ".05"; 1500 has digits
  // "15" and pointAt 4, so two zeros are appended.
  const int pointAt = exponent + 1;  // digits before the point
  if (pointAt <= 0) return "." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
  if (static_cast<size_t>(pointAt) >= digits.size()) {
    return digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
  }
  return digits.substr(0, static_cast<size_t>(pointAt)) + "." +
         digits.substr(static_cast<size_t>(pointAt));
}

}  // namespace

float ComputeCurrentRatio(const Session& door) {
  const UserRecordFields& u = door.user;
  int64_t used = KiloMode(door) ? u.UserDownK : u.UserDownloads;
  int64_t base = KiloMode(door) ? u.UserUpK : u.UserUploads;
  if (base == 0) base = 1;
  // Both sides are cast first, since integer division would cut 1/3 to 0.
  return static_cast<float>(used) / static_cast<float>(base);
}

std::string SingleWithLeadingBlank(float value) {
  // Infinity and NaN print without an 'e', which PositionalDigits needs to find the exponent.
  if (value == 0.0f || !std::isfinite(value)) return " 0";
  const std::string sign = value < 0 ? "-" : " ";
  return sign + PositionalDigits(std::fabs(static_cast<double>(value)));
}

void ShowCallerStatistics(Door& door) {
  const ColorValues& c = door.colors;
  const SessionValues& s = door.session;
  const UserRecordFields& u = door.user;
  const bool kilo = KiloMode(door);
  int64_t base = kilo ? u.UserUpK : u.UserUploads;
  const int64_t used = kilo ? u.UserDownK : u.UserDownloads;
  if (base == 0) base = 1;
  // With FileRatio 3, 10 uploads and 12 downloads, 30 are allowed and 18 remain.
  const int64_t allowed = ClampToInt32(door.settings.FileRatio * base);
  const float ratio = door.menu.CurrentRatio;

  std::string exceed;
  // Tested first, so an exempt caller sees no allowance whatever the ratio is.
  if (s.RatioExempt) {
    exceed = "Exempt";
  } else if (static_cast<float>(door.settings.FileRatio) > ratio) {
    exceed = "  " + NumberWithLeadingBlank(allowed - used) + (kilo ? "k" : "");
  } else {
    // A ratio equal to FileRatio also lands here, as nothing is left to download.
    exceed = "  Exceeded";
  }

  ClearScreen(door);
  // A 12-character name is indented by 20 blanks.
  const int64_t nameLength = static_cast<int64_t>(s.CallerName.size());
  // A name longer than the room gets no indent rather than a negative one.
  SendText(door, Blanks((52 - nameLength) / 2) + c.ColorCyan + "The Morva Stats for " +
                     c.ColorBrightCyan + s.CallerName + Crlf + Crlf + Crlf);
  SendText(door, c.ColorBrightGreen + Blanks(7) + "BBS D/L Ratio  " + Blanks(7) +
                     "Your D/L Ratio  " + Blanks(7) + "DL to Exceed Ratio" + Crlf);
  SendText(door, c.ColorWhite + Blanks(9) + NumberWithLeadingBlank(door.settings.FileRatio) +
                     c.ColorBrightCyan + " - " + c.ColorWhite + "1" + Blanks(15) + c.ColorWhite +
                     SingleWithLeadingBlank(ratio) + c.ColorBrightCyan + " - " + c.ColorWhite +
                     "1" + Blanks(18) + exceed + Crlf + Crlf);
  // Files and kilobytes are both listed from here on, whichever of them RatioMode picked above.
  SendText(door, Blanks(15) + c.ColorBrightMagenta + "Number of Downloads" + Blanks(15) +
                     c.ColorBrightMagenta + "Number of Uploads" + Crlf);
  SendText(door, Blanks(22) + c.ColorWhite + NumberWithLeadingBlank(u.UserDownloads) + Blanks(29) +
                     c.ColorWhite + NumberWithLeadingBlank(u.UserUploads) + Crlf + Crlf);
  SendText(door, Blanks(14) + c.ColorBrightCyan + "Amount of Download K" + Blanks(15) +
                     "Amount of Upload K" + Crlf);
  SendText(door, Blanks(21) + c.ColorWhite + NumberWithLeadingBlank(u.UserDownK) + Blanks(29) +
                     NumberWithLeadingBlank(u.UserUpK) + Crlf + Crlf);
  SendText(door,
           Blanks(17) + c.ColorBrightRed + "Time Remaining" + Blanks(17) + "Daily K Limit" + Crlf);
  SendText(door, Blanks(22) + c.ColorWhite + NumberWithLeadingBlank(s.TimeLeft) + Blanks(26) +
                     NumberWithLeadingBlank(s.DailyKLeft) + Crlf + Crlf);
  Pause(door);
}

}  // namespace morva
