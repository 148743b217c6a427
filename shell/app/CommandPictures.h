#pragma once
// The pictures of the toolbar buttons and menu items, drawn by the program
// itself at every size a toolbar asks for (small and big buttons, any
// screen resolution), so they stay sharp and need no image files.
#include <QIcon>

// The picture of a command; a null icon for a command that has none.
QIcon CommandPicture(int command);
// The debug bar's stop button while the machine stands: "continue".
QIcon ContinuePicture();
