// The end of a run by a signal. Every signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1 and SIGUSR2) removes the files and the folder that the
// run registered (its work folder, its scratch files, the fresh copy of an image being edited) and
// ends the process with 128 plus the signal's number, leaving the image as it was; SIGXFSZ is
// ignored, so that a file-size limit is a write that fails, not the end of the process.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include <string>

namespace kesto {

// Sets the handlers; called once, at the start of the process.
void install_interrupt_handlers();

// Registers a file, by its path, to be removed if a signal ends the run.
void remove_on_interrupt(const std::string& path);
// Registers the file of that name in the opened folder.
void remove_on_interrupt(int folder, const std::string& name);

// Takes a file off the list: it was removed, or kept, by the run itself.
void forget_on_interrupt(const std::string& path);
void forget_on_interrupt(int folder, const std::string& name);

// Registers the run's work folder, open as folder and named name in the folder parent: a signal
// removes its files through the descriptor, then its name while that still names the folder.
void remove_folder_on_interrupt(int parent, const std::string& name, int folder);
void forget_folder_on_interrupt(int folder);

// While one lives, the signals that end the run wait; they are taken when it goes. A scratch name
// made and registered in its lifetime is never left behind by a signal that comes in between.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_;  // the signals held before
#endif
};

}  // namespace kesto
