#include "platform/DeviceInventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace platform {

namespace {

constexpr qint64 kMaxSysFileBytes = 256; // sysfs attributes read here are one short line
constexpr int kIdHexDigits = 4;          // vendor and product ids: four hex digits
constexpr int kFatUuidChars = 9;         // "XXXX-XXXX"
constexpr int kNtfsUuidChars = 16;       // 64-bit serial; the low half is the volume serial
constexpr int kEscapeChars = 4;          // "\xNN" in udev's link names, "\NNN" in the mount table

QString ReadLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(kMaxSysFileBytes)).trimmed();
}

// Undoes the octal escapes of the mount table ("\040" for a blank).
QString UnescapeMountField(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        bool ok = false;
        const int code = field.mid(i + 1, kEscapeChars - 1).toInt(&ok, 8);
        if (field[i] == '\\' && i + kEscapeChars <= field.size() && ok) {
            out.append(char(code));
            i += kEscapeChars - 1;
        } else {
            out.append(field[i]);
        }
    }
    return QString::fromUtf8(out);
}

// Undoes udev's "\xNN" escapes in the names of by-label links.
QString UnescapeLinkName(const QString &name)
{
    QByteArray out;
    const QByteArray bytes = name.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool ok = false;
        const int code = bytes.mid(i + 2, 2).toInt(&ok, 16);
        if (bytes.mid(i, 2) == "\\x" && i + kEscapeChars <= bytes.size() && ok) {
            out.append(char(code));
            i += kEscapeChars - 1;
        } else {
            out.append(bytes[i]);
        }
    }
    return QString::fromUtf8(out);
}

// Block device name -> mount point, the first mount of each device.
QHash<QString, QString> ReadMounts(const QString &path)
{
    QHash<QString, QString> mounts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2 || !fields[0].startsWith("/dev/"))
            continue;
        const QString device = UnescapeMountField(fields[0]);
        const QString real = QFileInfo(device).canonicalFilePath();
        const QString name = QFileInfo(real.isEmpty() ? device : real).fileName();
        if (!mounts.contains(name))
            mounts.insert(name, UnescapeMountField(fields[1]));
    }
    return mounts;
}

// The name of the link in folder that points at the device, decoded; empty when none does.
QString FindLinkTo(const QString &folder, const QString &device)
{
    const QDir dir(folder);
    for (const QFileInfo &link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == device)
            return UnescapeLinkName(link.fileName());
    }
    return QString();
}

// "VID_0781" from the hex text of a sysfs id file; empty when it is not one.
QString IdText(const char *prefix, const QString &hex)
{
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok || hex.size() > kIdHexDigits)
        return QString();
    return QLatin1String(prefix) + QStringLiteral("%1").arg(value, kIdHexDigits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString VolumeSerialFromUuid(const QString &uuid)
{
    static const QRegularExpression fat(QStringLiteral("^[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}$"));
    static const QRegularExpression ntfs(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    QString hex;
    if (uuid.size() == kFatUuidChars && fat.match(uuid).hasMatch())
        hex = uuid.left(4) + uuid.right(4);
    else if (uuid.size() == kNtfsUuidChars && ntfs.match(uuid).hasMatch())
        hex = uuid.right(8);
    else
        return QString();
    return QString::number(hex.toUInt(nullptr, 16));
}

int CLocalDriveTable::CollectRemovableDrives()
{
    const QHash<QString, QString> mounts = ReadMounts(m_roots.m_strMounts);
    const QDir blocks(m_roots.m_strSys + QStringLiteral("/block"));
    for (const QString &disk : blocks.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString diskPath = blocks.filePath(disk);
        if (ReadLine(diskPath + QStringLiteral("/removable")) != u"1")
            continue;
        // A partitioned disk's volumes are its partitions; otherwise the disk itself.
        QStringList volumes;
        for (const QString &part : QDir(diskPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (QFileInfo::exists(diskPath + u'/' + part + QStringLiteral("/partition")))
                volumes.append(part);
        }
        if (volumes.isEmpty())
            volumes.append(disk);
        for (const QString &volume : std::as_const(volumes)) {
            const QString root = mounts.value(volume);
            if (root.isEmpty() || m_nCount >= kMaxDrives)
                continue; // only mounted volumes are drives
            LOCALDRIVEINFO &slot = m_drives[m_nCount];
            slot = LOCALDRIVEINFO{};
            slot.m_strRootPath = root;
            slot.m_strVolume = volume;
            slot.m_strSerial =
                VolumeSerialFromUuid(FindLinkTo(m_roots.m_strDiskById + QStringLiteral("/by-uuid"), volume));
            slot.m_strLabel = FindLinkTo(m_roots.m_strDiskById + QStringLiteral("/by-label"), volume);
            m_diskPaths[m_nCount] = diskPath;
            ++m_nCount;
        }
    }
    return m_nCount;
}

int CLocalDriveTable::ProbeDrive(int index)
{
    const LOCALDRIVEINFO &slot = m_drives[index];
    const QString &diskPath = m_diskPaths[index];
    const bool whole = QFileInfo(diskPath).fileName() == slot.m_strVolume;
    const QString volumePath = whole ? diskPath : diskPath + u'/' + slot.m_strVolume;
    // The device number ("major:minor") is what the system's probe asks the volume for.
    if (ReadLine(volumePath + QStringLiteral("/dev")).isEmpty())
        return 0;
    FindDeviceIds(index, diskPath);
    return 1;
}

void CLocalDriveTable::FindDeviceIds(int index, const QString &diskPath)
{
    // The disk's own folder lies under the USB device that carries it; its
    // nearest ancestor with vendor and product ids is that device.
    const QString top = QDir(m_roots.m_strSys).canonicalPath();
    QString dir = QDir(diskPath).canonicalPath();
    while (!top.isEmpty() && dir.startsWith(top + u'/')) {
        const QString vendor = ReadLine(dir + QStringLiteral("/idVendor"));
        const QString product = ReadLine(dir + QStringLiteral("/idProduct"));
        if (!vendor.isEmpty() && !product.isEmpty()) {
            m_drives[index].m_strVid = IdText("VID_", vendor);
            m_drives[index].m_strPid = IdText("PID_", product);
            return;
        }
        dir = QFileInfo(dir).path();
    }
}

QString CLocalDriveTable::GetUsbList()
{
    m_nCount = 0;
    m_strUsbList.clear();
    if (CollectRemovableDrives() == 0)
        return QString();
    for (int i = 0; i < m_nCount; ++i) {
        if (!ProbeDrive(i))
            continue;
        const LOCALDRIVEINFO &slot = m_drives[i];
        if (!slot.m_strSerial.isEmpty())
            m_strUsbList += slot.m_strSerial + slot.m_strVid + slot.m_strPid + u',';
    }
    return m_strUsbList;
}

QString FormatMacList(const QList<QByteArray> &addresses)
{
    QString list;
    for (const QByteArray &address : addresses) {
        if (address.isEmpty() || std::all_of(address.begin(), address.end(), [](char c) { return c == 0; }))
            continue;
        list += QString::fromLatin1(address.toHex(':').toUpper()) + u',';
    }
    return list;
}

QString GetMacList()
{
    ifaddrs *first = nullptr;
    if (::getifaddrs(&first) != 0)
        return QString();
    QList<QByteArray> addresses;
    for (const ifaddrs *it = first; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *link = reinterpret_cast<const sockaddr_ll *>(it->ifa_addr);
        const int length = std::min<int>(link->sll_halen, int(sizeof(link->sll_addr)));
        addresses.append(QByteArray(reinterpret_cast<const char *>(link->sll_addr), length));
    }
    ::freeifaddrs(first);
    return FormatMacList(addresses);
}

} // namespace platform
