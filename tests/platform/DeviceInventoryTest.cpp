// The device inventory over a fake sysfs tree, udev links and mount table under
// a temporary folder, and the adapter-address list.
#include "platform/DeviceInventory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace platform;

namespace {

// Builds the parts of /sys, /dev/disk and the mount table the inventory reads.
class CFakeMachine
{
public:
    CFakeMachine()
    {
        m_roots.m_strSys = m_dir.filePath(QStringLiteral("sys"));
        m_roots.m_strDiskById = m_dir.filePath(QStringLiteral("dev/disk"));
        m_roots.m_strMounts = m_dir.filePath(QStringLiteral("mounts"));
        QDir().mkpath(m_roots.m_strSys + QStringLiteral("/block"));
        QDir().mkpath(m_roots.m_strDiskById + QStringLiteral("/by-uuid"));
        QDir().mkpath(m_roots.m_strDiskById + QStringLiteral("/by-label"));
        Write(m_roots.m_strMounts, QByteArray("/dev/sda1 / ext4 rw 0 0\n"));
    }

    // A disk whose device folder lies under parent (a path below <sys>/devices);
    // usb gives the ids of the USB device that parent stands for, "" none.
    QString AddDisk(const QString &name, const QString &parent, bool removable, const char *vid = "",
                    const char *pid = "")
    {
        const QString device = m_roots.m_strSys + QStringLiteral("/devices/") + parent;
        const QString own = device + QStringLiteral("/host0/target0:0:0/0:0:0:0/block/") + name;
        QDir().mkpath(own);
        if (*vid) {
            Write(device + QStringLiteral("/idVendor"), vid);
            Write(device + QStringLiteral("/idProduct"), pid);
        }
        Write(own + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
        Write(own + QStringLiteral("/dev"), "8:16\n");
        QFile::link(own, m_roots.m_strSys + QStringLiteral("/block/") + name);
        return own;
    }

    // A volume: a partition folder of the disk (or the disk itself when partition
    // is empty), its UUID link, and its mount line when mountPoint is not empty.
    void AddVolume(const QString &diskFolder, const QString &partition, const QString &uuid, const QString &mountPoint,
                   const QString &label = QString())
    {
        const QString name = partition.isEmpty() ? QFileInfo(diskFolder).fileName() : partition;
        if (!partition.isEmpty()) {
            QDir().mkpath(diskFolder + u'/' + partition);
            Write(diskFolder + u'/' + partition + QStringLiteral("/partition"), "1\n");
            Write(diskFolder + u'/' + partition + QStringLiteral("/dev"), "8:17\n");
        }
        if (!uuid.isEmpty())
            QFile::link(QStringLiteral("../../") + name, m_roots.m_strDiskById + QStringLiteral("/by-uuid/") + uuid);
        if (!label.isEmpty())
            QFile::link(QStringLiteral("../../") + name, m_roots.m_strDiskById + QStringLiteral("/by-label/") + label);
        if (!mountPoint.isEmpty())
            Append(m_roots.m_strMounts, "/dev/" + name.toUtf8() + ' ' + mountPoint.toUtf8() + " vfat rw 0 0\n");
    }

    const CDeviceRoots &Roots() const { return m_roots; }

    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static void Append(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }

private:
    QTemporaryDir m_dir;
    CDeviceRoots m_roots;
};

TEST(DeviceInventory, ListsMountedRemovableVolumesWithSerialAndIds)
{
    CFakeMachine machine;
    // A fixed disk never counts, even mounted.
    const QString fixed = machine.AddDisk(QStringLiteral("sda"), QStringLiteral("pci0000:00/0000:00:17.0/ata1"), false);
    machine.AddVolume(fixed, QStringLiteral("sda1"), QStringLiteral("A1B2-C3D4"), QStringLiteral("/"));
    // A stick with a FAT partition: "A95C-3574" is the serial 2841392500.
    const QString stick =
        machine.AddDisk(QStringLiteral("sdb"), QStringLiteral("pci0000:00/usb1/1-2"), true, "0781", "5567");
    machine.AddVolume(stick, QStringLiteral("sdb1"), QStringLiteral("A95C-3574"),
                      QStringLiteral("/media/me/MY\\040STICK"), QStringLiteral("MY\\x20STICK"));
    // An unpartitioned NTFS disk on a reader without ids: low 32 bits of its serial.
    const QString reader = machine.AddDisk(QStringLiteral("sdc"), QStringLiteral("platform/reader0"), true);
    machine.AddVolume(reader, QString(), QStringLiteral("01D7A3B2000000FF"), QStringLiteral("/media/me/disk"));
    // A removable ext4 volume has no 32-bit serial; an unmounted one is no drive.
    const QString ext =
        machine.AddDisk(QStringLiteral("sdd"), QStringLiteral("pci0000:00/usb1/1-3"), true, "abcd", "12");
    machine.AddVolume(ext, QStringLiteral("sdd1"), QStringLiteral("6f1d2c1e-4a35-4bd1-9d1f-0b61b2b8a0f2"),
                      QStringLiteral("/media/me/ext"));
    machine.AddVolume(ext, QStringLiteral("sdd2"), QStringLiteral("1111-2222"), QString());

    CLocalDriveTable table(machine.Roots());
    EXPECT_EQ(table.GetUsbList(), QStringLiteral("2841392500VID_0781PID_5567,255,"));
    ASSERT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.GetDrive(0).m_strRootPath, QStringLiteral("/media/me/MY STICK"));
    EXPECT_EQ(table.GetDrive(0).m_strLabel, QStringLiteral("MY STICK"));
    EXPECT_EQ(table.GetDrive(0).m_strVolume, QStringLiteral("sdb1"));
    EXPECT_EQ(table.GetDrive(1).m_strVid, QString());
    EXPECT_EQ(table.GetDrive(2).m_strVid, QStringLiteral("VID_ABCD"));
    EXPECT_EQ(table.GetDrive(2).m_strPid, QStringLiteral("PID_0012"));
    EXPECT_EQ(table.GetDrive(2).m_strSerial, QString());
}

TEST(DeviceInventory, NoRemovableVolumeOrNoDeviceNumberGivesNothing)
{
    CFakeMachine machine;
    CLocalDriveTable empty(machine.Roots());
    EXPECT_EQ(empty.GetUsbList(), QString());

    const QString stick =
        machine.AddDisk(QStringLiteral("sdb"), QStringLiteral("pci0000:00/usb1/1-2"), true, "0781", "5567");
    machine.AddVolume(stick, QString(), QStringLiteral("1234-ABCD"), QStringLiteral("/media/me/S"));
    QFile::remove(stick + QStringLiteral("/dev")); // the probe cannot read its device number
    CLocalDriveTable table(machine.Roots());
    EXPECT_EQ(table.GetUsbList(), QString());
    EXPECT_EQ(table.GetCount(), 1);
}

TEST(DeviceInventory, VolumeSerialFromUuid)
{
    const struct
    {
        const char *uuid;
        const char *serial;
    } cases[] = {
        {"A95C-3574", "2841392500"},
        {"0000-0001", "1"},
        {"ffff-ffff", "4294967295"},
        {"01D7A3B2000000FF", "255"},
        {"6f1d2c1e-4a35-4bd1-9d1f-0b61b2b8a0f2", ""},
        {"A95C3574", ""},
        {"", ""},
        {"G95C-3574", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VolumeSerialFromUuid(QLatin1String(c.uuid)), QLatin1String(c.serial)) << c.uuid;
}

TEST(DeviceInventory, MacListSkipsEmptyAndZeroAddresses)
{
    const QList<QByteArray> addresses = {QByteArray::fromHex("001a2b3c4d5e"), QByteArray(), QByteArray(6, '\0'),
                                         QByteArray::fromHex("0a0027000012")};
    EXPECT_EQ(FormatMacList(addresses), QStringLiteral("00:1A:2B:3C:4D:5E,0A:00:27:00:00:12,"));
    EXPECT_EQ(FormatMacList({}), QString());

    // The machine's own list has the same form and never the loopback's zeros.
    const QString own = GetMacList();
    static const QRegularExpression form(QStringLiteral("^([0-9A-F]{2}(:[0-9A-F]{2})+,)*$"));
    EXPECT_TRUE(form.match(own).hasMatch()) << own.toStdString();
    EXPECT_FALSE(own.contains(QStringLiteral("00:00:00:00:00:00,")));
}

} // namespace
