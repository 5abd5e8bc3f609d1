#include "hba/fc_hba_mra.h"

FcHbaMRA::FcHbaMRA() {}

FcHbaMRA::~FcHbaMRA() = default;

std::unique_ptr<FcHbaAdapter> FcHbaMRA::GetFirstAdapter(int32_t* status) {
  *status = 0;
  return nullptr;
}

std::unique_ptr<FcHbaAdapter> FcHbaMRA::GetNextAdapter(const FcHbaAdapter&, int32_t*) {
  return nullptr;
}

std::unique_ptr<FcHbaAdapter> FcHbaMRA::MakeAdapter(uint32_t, int32_t*) { return nullptr; }
