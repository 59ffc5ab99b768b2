// The programs that tests run as peers (gzip, zstd, python3, openssl): a
// missing one fails the test with its name rather than as an unexplained
// exit status or empty output.
#ifndef EK_TESTS_SUPPORT_PEER_PROGRAM_H
#define EK_TESTS_SUPPORT_PEER_PROGRAM_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>

namespace ek_test {

// Whether the shell finds a program of that name.
inline bool have_program(const std::string &name) {
    const std::string command = "command -v '" + name + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The failure message for a peer program that is not installed.
inline std::string missing_program(const std::string &name) {
    return "the peer program " + name + " is not installed (scripts/setup.sh test installs it)";
}

// The program a shell command line starts with: its first word after any
// leading variable assignments (`NAME=value`, quoted values included, each
// ended by a blank or a `;`).
inline std::string program_of(const std::string &command) {
    size_t pos = 0;
    for (;;) {
        pos = command.find_first_not_of(" \t;", pos);
        if (pos == std::string::npos)
            return "";
        size_t end = pos;
        while (end < command.size() &&
               (std::isalnum(static_cast<unsigned char>(command[end])) || command[end] == '_'))
            ++end;
        if (end == pos || end >= command.size() || command[end] != '=')
            break;
        char quote = 0;  // skip the value up to an unquoted blank or ';'
        for (++end; end < command.size(); ++end) {
            const char c = command[end];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ' ' || c == '\t' || c == ';') {
                break;
            }
        }
        pos = end;
    }
    return command.substr(pos, command.find_first_of(" \t;", pos) - pos);
}

// Whether the program a shell command line starts with can be run; when it
// cannot, the current test fails with a message naming it. Each name is
// looked up once per process.
inline bool expect_program_of(const std::string &command) {
    static std::map<std::string, bool> found;
    const std::string name = program_of(command);
    auto known = found.find(name);
    if (known == found.end())
        known = found.emplace(name, have_program(name)).first;
    if (!known->second)
        ADD_FAILURE() << missing_program(name);
    return known->second;
}

}  // namespace ek_test

#endif  // EK_TESTS_SUPPORT_PEER_PROGRAM_H
