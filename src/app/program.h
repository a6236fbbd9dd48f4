// The program entry of Velmora.
#pragma once

namespace velmora {

// Binds the engine, creates the application and the main window, runs the start-up and the event
// loop; the program's exit status.
int RunVelmora(int& argc, char** argv);

}  // namespace velmora
