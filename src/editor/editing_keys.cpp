/*
 * Paints the summary of editing keys in a framed window on rows 17 to 23, silently and without a
 * shadow; it reads no keys, so its wording must be kept in step with the forms.
 */
#include "editor/editor.h"
#include "editor/screen_ops.h"

namespace morva {

void DrawEditingKeysWindow(EditorConsole& io) {
  FramedWindow(io, "", 0, 17, 3, 23, 77, 31, kSingleFrame, kNoShadow, kSilent);
  PrintAt(io, "[ Editing Keys ]", 17, 32, 31);
  PrintAt(io, "[F6] - Del Record       [F7] - Add Record", 18, 20, 19);
  PrintAt(io, "[F8] - Quit           [F9] - Abort Edit           [F10] - Save", 19, 10, 19);
  PrintAt(io, "[F3] - Page back one record   [F4] - Page forward one record", 20, 12, 19);
  PrintAt(io, "[Enter] - Advances a field.   [PgDn] - Jump to last field", 21, 13, 19);
  PrintAt(io, "[PgUp] - Jump to first field  [Arrow Keys] Advance or back up one field", 22, 6, 19);
}

}  // namespace morva
