#pragma once
// Lines a program reads from its standard input, such as a password handed
// over by the program that started it. From a terminal the prompt goes to
// the terminal and what the user types is not echoed; from a pipe or a file
// the lines are read as they come, without a prompt.

#include <string>

namespace platform {

/** Whether standard input is a terminal. */
bool StdinIsTerminal();

/**
 * Reads one line of standard input: up to LF (a CR before it is dropped) or
 * the end of input. With a terminal, prompt is written to it first and,
 * with secret, echo is off while the user types.
 * @return false when the input ended before any character (line empty)
 */
bool ReadInputLine(const std::string& prompt, bool secret, std::string& line);

} // namespace platform
