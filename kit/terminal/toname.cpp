// toname.cpp: name case for callers' and sysops' names read from drop and configuration
// files: lower case, then upper case for the first character and each one after a space.
#include <cstring>

#include "gatehouse.h"

namespace {

// ASCII only: code page 437 letters above 127 keep their case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

void toname(char *name) {
    if (!name || !*name) return;
    for (char *p = name; *p; ++p) *p = lower(*p);
    name[0] = upper(name[0]);
    size_t len = std::strlen(name);
    if (name[len - 1] == '\n') name[len - 1] = '\0';
    for (char *p = name; *p; ++p)
        if (*p == ' ' && p[1]) p[1] = upper(p[1]);
}
