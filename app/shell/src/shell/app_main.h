#pragma once

namespace qvl::shell {

// The program: refuses to start while an update runs or the install does not belong
// together (a message, status 0, no window), else runs the application. Answers the
// process's exit status.
int app_main(int argc, char** argv);

}  // namespace qvl::shell
