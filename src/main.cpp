#include <csignal>

#include "MeridaxVersion.h"
#include "shell/StartUp.h"
#include "shell/Version.h"

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
  // A file grown to the system's size limit fails its write, which the file
  // recorder reports, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  SetGitDescribe(MERIDAX_GIT_DESCRIBE);
  return RunMeridax(argc, argv);
}
