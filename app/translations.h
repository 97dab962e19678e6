// Qt's own Japanese translation, so that the standard dialogs the program
// opens (the file dialogs, the message boxes' buttons) speak the language of
// its windows whatever the user's locale. Installed once, before any window;
// where the translation is not installed, those dialogs stay in English.
#pragma once

namespace marquelin {

// Loads Qt's Japanese catalogue from Qt's translation folder into the
// application; false when it could not be loaded.
bool InstallQtTranslation();

}  // namespace marquelin
