// Answers the desktop portal's sharing dialog on a private GNOME desktop for the benchmarks, as
// the tests do (the product never answers its own dialog): it shares the monitor with remote
// interaction allowed, each time a session asks, until it is terminated.
// Usage: portal_dialog_driver BUS_ADDRESS
#include <unistd.h>

#include <iostream>
#include <string>

#include "tests/support/portal_dialog.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: portal_dialog_driver BUS_ADDRESS\n";
    return 2;
  }
  try {
    orvel::testing::DialogAnswer answer(argv[1], orvel::testing::shareWithInputKeys);
    for (;;) ::pause();
  } catch (const std::exception& error) {
    std::cerr << "portal_dialog_driver: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
