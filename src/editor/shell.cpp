// The editor's main screen and menu, and the loop that leads to the three forms.

#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/popupmnu.h"
#include "editor/screen_ops.h"
#include "platform/dos/dos_error.h"

namespace morva {

int MainMenu(Editor& editor) {
  EditorConsole& io = editor.io;
  ClearScreen(io);
  FillBackground(io);
  PrintAt(io, std::string(48, ' '), 2, 16, 49);
  BannerText(io, "MORVA", 3, 16, 49);
  std::vector<std::string> items = {
      "     Edit File Areas                     ",
      "     Edit Door configuration File        ",
      "     Edit Protocol Configuration File    ",
      "     Quit                                ",
  };
  MenuSpec menu{.title = "The Morva Vers 1.90 ",
                .row = 14,
                .col = 15,
                .width = 50,
                .itemAttr = 49,
                .highlightAttr = 79,
                .titleAttr = 62,
                .shadowCode = 4,
                .sound = true,
                .first = 4};
  return POPUPMNU(io, menu, items);
}

int RunEditor(LocalConsole& console, Clock& clock) {
  Editor editor(console, clock);
  for (;;) {
    int choice = MainMenu(editor);
    if (choice == 4) {
      ClearScreen(editor.io);
      return 0;
    }
    if (choice >= 1 && choice <= 3) ClearScreen(editor.io);
    FormResult result = FormResult::kMainMenu;
    try {
      switch (choice) {
        case 1:
          result = AreaForm(editor);
          break;
        case 3:
          result = ProtocolForm(editor);
          break;
        default:  // 2, and Esc (0): the door configuration form
          result = ConfigForm(editor);
          break;
      }
    } catch (const DosError&) {
      // A disk error while a form is open: back to the main screen, without a message.
      result = FormResult::kMainMenu;
    }
    if (result == FormResult::kEndProgram) {
      ClearScreen(editor.io);
      return 0;
    }
  }
}

}  // namespace morva
