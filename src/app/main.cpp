/*
 * Passes the process's arguments to ProgramMain and returns its status.
 */
#include "app/driver.h"

int main(int argc, char** argv) {
  return volumar::ProgramMain(argc, argv);
}
