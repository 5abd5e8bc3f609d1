// FcHbaMRA: loads the HBA API libraries and hands out the adapters one
// after another, each refreshed and given its PCI identity.
#ifndef FCHBA_HBA_FC_HBA_MRA_H_
#define FCHBA_HBA_FC_HBA_MRA_H_

#include <cstdint>
#include <memory>

#include "hba/fc_hba_adapter.h"

class FcHbaMRA {
 public:
  // Loads the libraries named in /etc/hba.conf and lists their adapters.
  FcHbaMRA();
  // The libraries stay loaded.
  virtual ~FcHbaMRA();
  FcHbaMRA(const FcHbaMRA&) = delete;
  FcHbaMRA& operator=(const FcHbaMRA&) = delete;

  // The adapter with index 0, or null when there is none (status 0). The
  // status is the adapter's refresh result, or 2 when it could not be made.
  std::unique_ptr<FcHbaAdapter> GetFirstAdapter(int32_t* status);
  // The adapter after `previous`, or null at the end (status untouched).
  std::unique_ptr<FcHbaAdapter> GetNextAdapter(const FcHbaAdapter& previous, int32_t* status);

  bool loaded() const { return loaded_; }
  uint32_t adapterCount() const { return adapterCount_; }

 private:
  std::unique_ptr<FcHbaAdapter> MakeAdapter(uint32_t index, int32_t* status);

  bool loaded_ = false;
  uint32_t adapterCount_ = 0;
};

#endif  // FCHBA_HBA_FC_HBA_MRA_H_
