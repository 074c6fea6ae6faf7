#pragma once

namespace platform {
struct Session;
}

// Creates the five windows once, in the order Form1, Form2, Form3, Form4, Form5, each window's
// creation handler run right after the window is made and before the next one, an error it
// raises shown in the standard error box without stopping the start-up. Then wires the main
// window's handlers of every room.
void createWindows(platform::Session& session);

// Deletes the windows, the secondary ones first, and clears the program-wide references.
void destroyWindows();
