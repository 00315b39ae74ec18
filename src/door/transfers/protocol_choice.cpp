/*
 * Keeps one protocol per caller in a shared file and copies the matching table entry into
 * door.protocol. At start-up a lookup either yields a number for SetCurrentProtocol or leads to
 * the choice screen, which sets the protocol first and stores it only on a "Y". Numbers are
 * positions in door.protocols counted from 1, so a stored choice follows the table's order, not a
 * protocol's name or key.
 */
#include "door/transfers/protocol_choice.h"

#include <algorithm>

#include "door/session/console.h"
#include "door/session/guard.h"
#include "door/session/shared_file.h"
#include "formats/text.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

// A 12-character name gets 19 blanks, so the second entry of a row starts in the same column;
// names of 31 or more get none.
constexpr size_t kEntryField = 31;

// The low byte goes first: number 3 ends the record with bytes 03 00, and 258 with 02 01.
std::string EncodeStoredChoice(std::string_view callerName, int64_t number) {
  std::string record(callerName.substr(0, kStoredNameWidth));
  record.resize(kStoredNameWidth, ' ');
  const auto value = static_cast<uint16_t>(ClampToInt16(number));
  record.push_back(static_cast<char>(value & 0xFF));
  record.push_back(static_cast<char>(value >> 8));
  return record;
}

// The record must hold all 42 bytes, which both indexes rely on. Going through uint8_t keeps bytes
// above 127 from sign-extending into the high half; FF FF reads as -1, which SetCurrentProtocol
// ignores.
int64_t StoredNumber(std::string_view record) {
  const auto lo = static_cast<uint8_t>(record[kStoredNameWidth]);
  const auto hi = static_cast<uint8_t>(record[kStoredNameWidth + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

bool NameMatches(std::string_view record, std::string_view callerName) {
  return RightTrim(record.substr(0, kStoredNameWidth)) == callerName;
}

// The record number (1-based) of the caller's record in an open default.mv, or 0.
uint32_t FindRecord(DosFile& file, std::string_view callerName, std::string* found) {
  // The division drops a partial record at the end: 100 bytes count as 2 records.
  const auto count = static_cast<uint32_t>(file.Length() / kStoredChoiceLength);
  for (uint32_t n = 1; n <= count; ++n) {
    const std::string record = file.ReadRecord(n);
    if (record.size() < kStoredChoiceLength) break;
    if (NameMatches(record, callerName)) {
      if (found != nullptr) *found = record;
      return n;
    }
  }
  return 0;
}

}  // namespace

std::optional<int64_t> LookUpStoredProtocol(TransferSession& door, std::string_view path,
                                            std::string_view callerName) {
  if (!FileExists(path)) return std::nullopt;
  DosFile file =
      OpenWhenFree(door, path, OpenMode::kInput, ShareMode::kShared, kStoredChoiceLength);
  std::string all = file.ReadAll();
  file.Close();
  const size_t count = all.size() / kStoredChoiceLength;
  for (size_t n = 0; n < count; ++n) {
    const std::string_view record =
        std::string_view(all).substr(n * kStoredChoiceLength, kStoredChoiceLength);
    // The first match wins here as in FindRecord, so a lookup reads the same record that a store
    // rewrites.
    if (NameMatches(record, callerName)) return StoredNumber(record);
  }
  return std::nullopt;
}

void StoreProtocolChoice(TransferSession& door, std::string_view path, std::string_view callerName,
                         int64_t number) {
  DosFile file =
      OpenWhenFree(door, path, OpenMode::kRandom, ShareMode::kExclusive, kStoredChoiceLength);
  uint32_t n = FindRecord(file, callerName, nullptr);
  // With 84 bytes in the file the new record is number 3; with 100 it is also 3, written over the
  // 16 stray bytes.
  if (n == 0) n = static_cast<uint32_t>(file.Length() / kStoredChoiceLength) + 1;
  file.WriteRecord(n, EncodeStoredChoice(callerName, number));
  file.Sync();
  file.Close();
}

void SetCurrentProtocol(TransferSession& door, int64_t number) {
  // Guards the index below; with an empty table every number is refused.
  if (number < 1 || number > static_cast<int64_t>(door.protocols.size())) return;
  const Protocol& p = door.protocols[static_cast<size_t>(number - 1)];
  CurrentProtocol& current = door.protocol;
  current.Number = number;
  current.DownloadCommand = p.DownloadCommand;
  current.UploadCommand = p.UploadCommand;
  current.FilesAllowed = p.FilesAllowed;
  current.ResultType = p.ResultType;
  current.Name = p.Name;
  // The table holds a percentage: 95 becomes 0.95.
  current.Efficiency = static_cast<float>(p.Efficiency) * 0.01f;
}

void ChooseProtocol(TransferSession& door) {
  const ColorValues& c = door.colors;
  std::string keySet = "A";
  for (const Protocol& p : door.protocols) keySet += p.Key;

  ClearScreen(door);
  std::string stopped;
  SendInterruptible(door, c.ColorCyan + "Choose Your Default Protocol", keySet, stopped);
  if (!stopped.empty()) return;
  SendText(door, Crlf + Crlf);
  int onRow = 0;
  for (const Protocol& p : door.protocols) {
    if (onRow == 2) {
      SendText(door, Crlf);
      onRow = 0;
    }
    // The min keeps the unsigned subtraction from wrapping to a huge length when a name is longer
    // than the field.
    const std::string pad(kEntryField - std::min(kEntryField, p.Name.size()), ' ');
    SendInterruptible(door,
                      c.ColorCyan + "<" + c.ColorWhite + p.Key + c.ColorCyan + "> " +
                          c.ColorBrightCyan + p.Name + pad,
                      keySet, stopped);
    if (!stopped.empty()) return;
    ++onRow;
  }
  SendText(door, Crlf + c.ColorBrightRed + "<" + c.ColorWhite + "A" + c.ColorBrightRed + ">bort" +
                     Crlf + Crlf);
  SendText(door, c.ColorCyan + "[" + c.ColorBrightCyan + NumberText(door.session.TimeLeft) +
                     c.ColorCyan + "]" + c.ColorBrightCyan + " Choice " + c.ColorCyan + ">");

  std::string key;
  for (;;) {
    key = UpperAscii(GetKey(door));
    // The size test matters because find succeeds on an empty string and would also accept several
    // adjacent keys.
    if (key.size() == 1 && keySet.find(key) != std::string::npos) break;
  }
  SendText(door, key + Crlf);
  if (key == "A") return;

  // The third entry, index 2, gives 3; 0 means no entry matched and changes nothing.
  int64_t chosen = 0;
  for (size_t i = 0; i < door.protocols.size(); ++i) {
    if (door.protocols[i].Key == key) {
      chosen = static_cast<int64_t>(i) + 1;
      break;
    }
  }
  SetCurrentProtocol(door, chosen);

  const std::string answer =
      InputLine(door, Crlf + "Make This Selection Permanent for next log on? >", 1, c.ColorCyan);
  // The protocol is already current here, so any other answer keeps it for this session only.
  if (answer != "Y" && answer != "y") return;
  StoreProtocolChoice(door, door.session.DefaultProtocolFile, door.session.CallerName,
                      door.protocol.Number);
}

void RestoreProtocolChoice(TransferSession& door) {
  const std::optional<int64_t> stored =
      LookUpStoredProtocol(door, door.session.DefaultProtocolFile, door.session.CallerName);
  if (!stored) {
    ChooseProtocol(door);
    return;
  }
  SetCurrentProtocol(door, *stored);
}

}  // namespace morva
