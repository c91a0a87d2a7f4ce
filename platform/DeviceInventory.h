// The machine's removable disks and network adapter addresses, as a server that
// checks devices at sign-in asks for them: removable USB volumes from sysfs with
// the file system's serial number, adapter addresses from getifaddrs.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace platform {

// One removable volume.
struct LOCALDRIVEINFO
{
    QString m_strSerial;   // the file system's 32-bit serial number, unsigned decimal
    QString m_strRootPath; // where it is mounted
    QString m_strVid;      // "VID_" and four upper-case hex digits; empty when not found
    QString m_strPid;      // "PID_" and four upper-case hex digits; empty when not found
    QString m_strLabel;    // volume label, when the file system gives one
    QString m_strVolume;   // the block device's name, such as "sdb1"
};

// Where the inventory reads the system's view of its disks; tests point the
// three at a fake tree.
struct CDeviceRoots
{
    QString m_strSys = QStringLiteral("/sys");
    QString m_strDiskById = QStringLiteral("/dev/disk"); // holds by-uuid/ and by-label/
    QString m_strMounts = QStringLiteral("/proc/self/mounts");
};

// The removable volumes of one inquiry, made on the caller's stack.
class CLocalDriveTable
{
public:
    // As many slots as the system had drive letters.
    static constexpr int kMaxDrives = 26;

    explicit CLocalDriveTable(CDeviceRoots roots = {}) : m_roots(std::move(roots)) {}

    // Serial, vendor id and product id of each volume that has a serial, each
    // item followed by ","; "" when there is no removable volume.
    QString GetUsbList();

    int GetCount() const { return m_nCount; }
    const LOCALDRIVEINFO &GetDrive(int index) const { return m_drives[index]; }

private:
    // Mounted volumes of removable disks, in device-name order; the count.
    int CollectRemovableDrives();
    // 1 when the volume's device number was read (the ids are looked up then);
    // 0 leaves the slot out.
    int ProbeDrive(int index);
    void FindDeviceIds(int index, const QString &diskPath);

    CDeviceRoots m_roots;
    LOCALDRIVEINFO m_drives[kMaxDrives];
    QString m_diskPaths[kMaxDrives]; // each slot's disk under <sys>/block
    int m_nCount = 0;
    QString m_strUsbList;
};

// Hardware addresses of the network adapters, upper case with colons, each
// followed by ","; loopback and all-zero addresses are left out.
QString GetMacList();
// The list text of raw hardware addresses in the order given; empty and
// all-zero addresses are left out.
QString FormatMacList(const QList<QByteArray> &addresses);

// The 32-bit volume serial number a file system UUID stands for, unsigned decimal:
// "XXXX-XXXX" (FAT, exFAT) read whole, 16 hex digits (NTFS) by their low 32 bits;
// empty for any other form, which carries no such number.
QString VolumeSerialFromUuid(const QString &uuid);

} // namespace platform
