// The program's receiver of the FILE section's records: hands each transfer
// to its room's chat window (made when the room has none and is one of the
// talk list, or for an offer) and tells the user of a file saved to the cloud
// disk.
#pragma once

#include "protocol/FileRecords.h"

class CFileArrivals final : public IFileArrivals
{
public:
    void OnFileRes(CFileRes &&res) override;
    void OnFileOffer(CFileOffer &&offer) override;
    void OnFileFinish(const CFileFinish &finish) override;
    void OnFileWant(const CFileWant &want) override;
    void OnFileSave(const CFileSave &save) override;
};

// The program's one, which InstallShellArrivals sets.
CFileArrivals &FileArrivals();
