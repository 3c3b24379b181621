#pragma once
// Start-up: creates the long-lived objects in their order and runs the
// application.

int RunMeridax(int argc, char* argv[]);
