#pragma once
// The program's version, as --version, the about box and the package show
// it.

#include <QString>

// "0.31", the version set in CMake.
QString MeridaxVersion();
// The version and, in a build from a git checkout, what `git describe` says
// of it: "0.31 (Entwicklungsstand 67508f0-dirty)".
QString MeridaxVersionLong();
// What `git describe` said when the program was built (main() sets it, so
// a new commit rebuilds the program's main alone).
void SetGitDescribe(const char* describe);
