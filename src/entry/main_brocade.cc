// The shipped entry point: the Brocade component.
#include "components/brocade/brocade_component.h"
#include "entry/entry.h"

int main(int argc, char** argv) {
  int status;
  {
    BrocadeComp::CComponent component;
    status = RunComponent(&component, argc, argv);
  }
  return status;
}
