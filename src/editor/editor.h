#pragma once
// mvconfig: the full-screen editor of Morva.cnf, Protocol.mv and Flsearch.mv. The shell
// shows the main screen and menu; each form edits one file and comes back to the menu.

#include <array>

#include "editor/editor_console.h"
#include "formats/area_table.h"
#include "formats/config_file.h"
#include "formats/protocol_table.h"
#include "platform/os/clock.h"
#include "platform/screen/local_console.h"

namespace morva {

// The editor's working storage, kept for the whole run. Each form reloads its part from
// the file on entry; what a load does not overwrite stays (the area tables in particular
// keep entries past the number of areas last read).
struct Editor {
  Editor(LocalConsole& console, Clock& clock) : io(console, clock) {}

  EditorConsole io;
  ConfigLines config{};
  std::array<AreaEntry, kEditorMaxAreas> areas{};  // areas[0] is area 1
  ProtocolRecord protocol{};
};

enum class FormResult { kMainMenu, kEndProgram };

// The forms. Each returns kMainMenu when the user leaves it with F8 and kEndProgram when
// the program is to end (an empty file name, or declining to create the area table).
// A DosError thrown after a form's file was loaded leaves the form; the shell then shows
// the main screen without a message.
FormResult ConfigForm(Editor& editor);
FormResult ProtocolForm(Editor& editor);
FormResult AreaForm(Editor& editor);

// The window listing the editing keys of the protocol and area forms.
void DrawEditingKeysWindow(EditorConsole& io);

// Draws the main screen and runs its menu; returns the menu's result (0 for Esc).
int MainMenu(Editor& editor);

// Runs the editor until it ends; returns the program's exit code (0). Throws
// ConsoleClosed when the terminal goes away.
int RunEditor(LocalConsole& console, Clock& clock);

}  // namespace morva
