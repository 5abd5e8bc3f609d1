// The entry point of the Emulex component.
#include "components/emulex/emulex_component.h"
#include "entry/entry.h"

int main(int argc, char** argv) {
  int status;
  {
    EmulexComp::CComponent component;
    status = RunComponent(&component, argc, argv);
  }
  return status;
}
