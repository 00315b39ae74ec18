#pragma once
// The rest of the DOS services: files by name, the current directory, the environment.
// A path holding a NUL byte names no file: the predicates answer false, the operations
// throw DosError 64 (bad file name) without touching anything.

#include <string>
#include <string_view>

#include "platform/os/dos_date_time.h"

namespace morva {

// True when the file exists (any regular file, resolved case-insensitively).
bool FileExists(std::string_view dosPath);

// Deletes the file; a file that is not there is no error.
void DeleteFile(std::string_view dosPath);

// Copies a file, keeping its modification date and time. The copy is written to a work
// file beside the target and then moved over it, so a failure half-way (a full disk) leaves
// the target as it was; a file copied onto itself is left alone; a symbolic link at the
// target stays and the file it points to gets the copy; a read-only target is refused
// (70). Throws DosError.
void CopyFile(std::string_view fromDosPath, std::string_view toDosPath);

// True when the file may be written, replaced and deleted, or made when it is missing: its
// directory takes new files and an existing file is not read-only (as the effective user).
bool MayWriteFile(std::string_view dosPath);

// True when both files exist with the same size and date, as a copy made by the sysop's
// move keeps them (the directory indexes are forgotten first, so both are looked at now).
bool SameDateAndSize(std::string_view a, std::string_view b);

// Renames or moves a file (across host file systems by copy and delete). As on DOS, a
// name that is taken is never overwritten: that is error 58. Throws DosError.
void RenameFile(std::string_view fromDosPath, std::string_view toDosPath);

// Sets a file's modification date and time (local time). Throws DosError.
void SetFileDateTime(std::string_view dosPath, const DosDateTime& when);

// Creates a directory (one level). Throws DosError (75 when it exists, 76 when its parent
// is missing).
void MakeDirectory(std::string_view dosPath);

// True when the path names an existing directory.
bool DirectoryExists(std::string_view dosPath);

// The current directory as a host path, and changing it (DOS text or host path).
std::string CurrentHostDirectory();
void ChangeDirectory(std::string_view dosPath);

// The current drive and directory in DOS form: the drive is the first of C: to Z: (then
// A:, B:) whose mapping is a prefix of the current host directory, "C:" when none is;
// the directory is the rest with "\" separators, starting with "\".
std::string CurrentDosDrive();
std::string CurrentDosDirectory();

// An environment variable's value, empty when unset.
std::string GetEnvironment(std::string_view name);

}  // namespace morva
