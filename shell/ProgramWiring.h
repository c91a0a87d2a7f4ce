// The program as it is put together: the sources chosen for the run and every
// window factory, the messenger connection and the device seams set to the real
// ones. The program's start calls it, and so does every test of a feature
// between users, so that what those tests show is what the user runs.
#pragma once

// Creates the application data if there is none yet; call after the
// application object exists and before the owner window is made.
void WireProgram();
