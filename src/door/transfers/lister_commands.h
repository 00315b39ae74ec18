#pragma once
// The transfers' side of the lister's keys (door/areas/lister_transfers.h): the download
// request, the upload request into the listed area and the virus check. The top of the
// door makes one and hands it to the listings.

#include <cstdint>

#include "door/areas/lister_transfers.h"
#include "door/transfers/download_request.h"
#include "door/transfers/upload_request.h"
#include "door/transfers/virus_check.h"

namespace morva {

class ListerTransferCommands final : public ListerTransfers {
 public:
  Place Download(Door& door) override { return DownloadFiles(door); }
  Place Upload(Door& door, int64_t listedArea) override {
    return UploadFromLister(door, listedArea);
  }
  Place VirusCheck(Door& door) override { return morva::VirusCheck(door); }
};

}  // namespace morva
