// strdump CONTAINER: writes CONTAINER.txt, a UTF-16LE listing of the
// container's strings. Any other number of arguments does nothing.
#include <new>

#include "dump/dump.h"

int main(int argc, char** argv) {
  if (argc != 2) return strdump::exit_ok;
  std::set_new_handler(strdump::out_of_memory);
  return strdump::dump_strings(argv[1]);
}
