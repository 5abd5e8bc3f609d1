/*
 * Walks the adapter table by index. The constructor takes the count once, and both getters check
 * an index against it before MakeAdapter builds the adapter.
 */
#include "hba/fc_hba_mra.h"

#include <new>

#include "hba/hba_library.h"

FcHbaMRA::FcHbaMRA() {
  // A failed load leaves the count at 0, so both getters return null.
  if (HbaLoadLibraries() != HBA_STATUS_OK) return;
  adapterCount_ = HbaEnumerateAdapters();
  loaded_ = true;
}

FcHbaMRA::~FcHbaMRA() = default;

std::unique_ptr<FcHbaAdapter> FcHbaMRA::GetFirstAdapter(int32_t* status) {
  *status = 0;
  if (adapterCount_ == 0) return nullptr;
  return MakeAdapter(0, status);
}

std::unique_ptr<FcHbaAdapter> FcHbaMRA::GetNextAdapter(const FcHbaAdapter& previous,
                                                       int32_t* status) {
  uint32_t next = previous.index() + 1;
  if (next >= adapterCount_) return nullptr;
  return MakeAdapter(next, status);
}

std::unique_ptr<FcHbaAdapter> FcHbaMRA::MakeAdapter(uint32_t index, int32_t* status) {
  std::unique_ptr<FcHbaAdapter> adapter(new (std::nothrow) FcHbaAdapter());
  if (!adapter) {
    *status = 2;
    return nullptr;
  }
  adapter->set_index(index);
  *status = adapter->Refresh();
  // Runs even when Refresh failed: the adapter is returned along with the non-zero status.
  adapter->ReadPciIdentity();
  return adapter;
}
