#pragma once
// The transfers' side of the lister's keys (door/areas/lister_transfers.h): the download
// request, the upload request into the listed area and the virus check, on the session
// they are made for. The top of the door makes one and hands it to the listings.

#include <cstdint>

#include "door/areas/lister_transfers.h"
#include "door/transfers/download_request.h"
#include "door/transfers/transfer_session.h"
#include "door/transfers/upload_request.h"
#include "door/transfers/virus_check.h"

namespace morva {

class ListerTransferCommands final : public ListerTransfers {
 public:
  explicit ListerTransferCommands(TransferSession& door) : door_(door) {}

  Place Download(float ratio) override { return DownloadFiles(door_, ratio); }
  Place Upload(int64_t listedArea) override { return UploadFromLister(door_, listedArea); }
  Place VirusCheck() override { return morva::VirusCheck(door_); }

 private:
  TransferSession& door_;
};

}  // namespace morva
