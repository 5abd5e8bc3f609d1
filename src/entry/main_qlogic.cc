// The entry point of the QLogic component.
#include "components/qlogic/qlogic_component.h"
#include "entry/entry.h"

int main(int argc, char** argv) {
  int status;
  {
    QLogicComp::CComponent component;
    status = RunComponent(&component, argc, argv);
  }
  return status;
}
