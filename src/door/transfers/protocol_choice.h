#pragma once
// The protocol choice: the "Choose Your Default Protocol" screen, the current protocol
// (door.protocol, set with SetCurrentProtocol) and default.mv, the callers'
// stored choices.
//
// default.mv: fixed records of 42 bytes, no header: the caller's name padded with blanks
// to 40 (longer names cut), then the protocol number as a 16-bit little-endian integer.
// It lies where SessionValues::DefaultProtocolFile says (the BBS home of "QUICK" or "RA").
// Nodes share it: a choice is stored while holding the file exclusively, from reading the
// records to writing the caller's, so two nodes saving at once lose no record; a lookup
// holds it shared.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/transfers/transfer_session.h"

namespace morva {

inline constexpr uint32_t kStoredChoiceLength = 42;
inline constexpr size_t kStoredNameWidth = 40;

// Makes protocol `number` (1-based) current; a number outside the table changes nothing.
void SetCurrentProtocol(TransferSession& door, int64_t number);

// The choice screen. Ends with nothing changed on "A" or on a listed key typed while the
// list was still being sent; otherwise the protocol of the key typed becomes current and,
// when the caller says so, is stored in default.mv.
void ChooseProtocol(TransferSession& door);

// Start-up: the caller's stored choice becomes current (a number outside the table leaves
// protocol 1); without default.mv or without a record for the caller, the choice screen.
void RestoreProtocolChoice(TransferSession& door);

// The stored protocol number of the first record whose name, trailing blanks removed,
// equals `callerName` exactly; nothing when there is none or the file does not exist.
std::optional<int64_t> LookUpStoredProtocol(TransferSession& door, std::string_view path,
                                            std::string_view callerName);

// Stores `number` for `callerName`: in the first matching record, else as a new record
// after the last whole one. Creates the file when missing.
void StoreProtocolChoice(TransferSession& door, std::string_view path, std::string_view callerName,
                         int64_t number);

}  // namespace morva
