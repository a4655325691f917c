// The end of a run by a signal. SIGINT, SIGTERM and SIGHUP remove the files and folders that the
// run registered (its work files, the fresh copy of an image being edited) and end the process
// with 128 plus the signal's number, leaving the image as it was; SIGXFSZ is ignored, so that a
// file-size limit is a write that fails, not the end of the process.
#pragma once

#include <string>

namespace kesto {

// Sets the handlers; called once, at the start of the process.
void install_interrupt_handlers();

// Registers a file, or a folder (its files, then itself), to be removed if a signal ends the run.
void remove_on_interrupt(const std::string& path);

// Takes a path off the list: it was removed, or kept, by the run itself.
void forget_on_interrupt(const std::string& path);

// Registers the file of that name in the folder open as folder, to be removed if a signal ends the
// run; the name needs no path, however deep the folder lies.
void remove_on_interrupt_at(int folder, const std::string& name);

// Takes a file registered by its folder off the list.
void forget_on_interrupt_at(int folder, const std::string& name);

}  // namespace kesto
