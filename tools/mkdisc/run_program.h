#pragma once

#include <string>
#include <vector>

// Runs a program from PATH with an argument vector (no shell in between):
// standard input from /dev/null, standard output and error appended to
// `logPath`. A program that cannot start, is killed or exits non-zero throws
// std::runtime_error carrying the end of the log.
void runProgram(const std::vector<std::string>& arguments, const std::string& logPath);
