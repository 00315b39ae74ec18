#pragma once
// Small stand-ins for protocol drivers in session tests: shell scripts in the BBS
// directory that record how they were called and do what the test asks (write a result
// log, return a code), and an interpreter that lets the fake clock move while a program
// runs (the session's clock stands still otherwise).

#include <cstdint>
#include <sstream>
#include <string>

#include "harness.h"
#include "platform/link/system_command_interpreter.h"

namespace morva::testing {

// A protocol whose download command runs driver.sh in the door's directory.
inline ProtocolRecord DriverProtocol(const std::string& resultType, int16_t filesAllowed,
                                     int16_t efficiency = 90) {
  ProtocolRecord record;
  record.ProtocolKey = "Z";
  record.ProtocolDesc = "Test driver";
  record.DownloadCommand = "sh driver.sh";
  record.UploadCommand = "sh driver.sh";
  record.Efficiency = efficiency;
  record.ResultType = resultType;
  record.FilesAllowed = filesAllowed;
  return record;
}

// driver.sh: writes its arguments one a line to driver-args.txt and the list file of an
// "@" argument to driver-list.txt, copies result.log (when the test wrote one) to the
// result log dsz.log, then runs `tail` (for instance "exit 1").
inline void WriteDriver(DoorSession& bbs, const std::string& tail = "exit 0") {
  bbs.WriteFile("driver.sh",
                "printf '%s\\n' \"$@\" > driver-args.txt\n"
                "for a in \"$@\"; do case \"$a\" in @*) cat \"${a#@}\" > driver-list.txt;; esac; "
                "done\n"
                "[ -f result.log ] && cat result.log > dsz.log\n" +
                    tail + "\n");
}

// One result-log line as a driver writes it: the letter, the size in columns 2 to 8, the
// figures, the path and the serial field.
inline std::string DszLine(char letter, uint64_t size, const std::string& path) {
  std::string sizeText = std::to_string(size);
  if (sizeText.size() < 7) sizeText.insert(0, 7 - sizeText.size(), ' ');
  return std::string(1, letter) + sizeText + " 38400 bps 3600 cps 0 errors 0 1024 " + path +
         " 0\r\n";
}

// Runs every program for real, then moves the fake clock on by `seconds`.
class ClockMovingInterpreter : public CommandInterpreterWrapper {
 public:
  ClockMovingInterpreter(FakeClock& clock, double seconds)
      : CommandInterpreterWrapper(SystemCommandInterpreter()), clock_(clock), seconds_(seconds) {}
  using CommandInterpreterWrapper::Run;
  int Run(const std::string& command, const CommandIo& io,
          const std::vector<std::string>& values) override {
    const int status = CommandInterpreterWrapper::Run(command, io, values);
    clock_.Advance(seconds_);
    ++runs;
    return status;
  }
  int runs = 0;

 private:
  FakeClock& clock_;
  double seconds_;
};

// A file of `size` bytes.
inline std::string Bytes(size_t size) {
  return std::string(size, 'x');
}

}  // namespace morva::testing
