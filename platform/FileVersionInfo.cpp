/*
 * Embeds a version record in the program's own ELF image and reads such records back from ELF
 * files, the running program's included. Create hands the path to ReadElfSection, which checks the
 * ELF identification and picks the 32- or 64-bit FindSection; the bytes found go to ReadRecord,
 * which fills the fixed record and the strings. A failure on the way comes back as an empty byte
 * array, which ReadRecord answers with FALSE. The old record is cleared before each read, so a
 * failed one leaves an empty record.
 */
#include "platform/FileVersionInfo.h"

#include "platform/VersionRecord.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <elf.h>

namespace COM_CONTROL {

namespace {

// Sections larger than this are no version record (bounds the read).
constexpr qint64 kMaxSectionBytes = 65536;
constexpr char kRunningProgram[] = "/proc/self/exe";

// The record this program carries. The strings are value name and value in
// turn, each ended by a zero; names without a value are left out.
#define KC_VERSION_STRINGS                                                                                             \
    "CompanyName"                                                                                                      \
    "\0"                                                                                                               \
    "Kestrun"                                                                                                          \
    "\0"                                                                                                               \
    "FileDescription"                                                                                                  \
    "\0"                                                                                                               \
    "Kestrun Messenger"                                                                                                \
    "\0"                                                                                                               \
    "FileVersion"                                                                                                      \
    "\0" KC_VERSION_TEXT "\0"                                                                                          \
    "InternalName"                                                                                                     \
    "\0"                                                                                                               \
    "kestrunchat"                                                                                                      \
    "\0"                                                                                                               \
    "OriginalFileName"                                                                                                 \
    "\0"                                                                                                               \
    "kestrunchat"                                                                                                      \
    "\0"                                                                                                               \
    "ProductName"                                                                                                      \
    "\0"                                                                                                               \
    "Kestrun Messenger"                                                                                                \
    "\0"                                                                                                               \
    "ProductVersion"                                                                                                   \
    "\0" KC_VERSION_TEXT

// The member order is the section's layout: the fixed record takes 52 bytes and a char array needs
// no alignment, so the strings start at offset 52, just where ReadRecord begins to split.
struct CVersionSection
{
    VS_FIXEDFILEINFO fixed;
    // sizeof counts the literal's own closing zero, so the last value is zero-ended too;
    // ReadRecord would drop it otherwise.
    char strings[sizeof(KC_VERSION_STRINGS)];
};

// Packs two 16-bit parts into one word, for the MS and the LS words alike: 2 and 5 give
// 0x00020005. The mask keeps a low part above 65535 from spilling into the high one.
constexpr DWORD MakeHigh(DWORD high, DWORD low)
{
    return (high << 16) | (low & 0xFFFF);
}

#if defined(__has_attribute)
#if __has_attribute(retain)
// The used attribute only stops the compiler from dropping an unreferenced object; retain also
// keeps its section when the linker discards unused sections.
#define KC_RETAIN __attribute__((retain))
#endif
#endif
#ifndef KC_RETAIN
#define KC_RETAIN
#endif

// Kept by the linker although nothing refers to it: it is read from the file.
__attribute__((section(".kc_version"), used, aligned(4))) KC_RETAIN const CVersionSection kVersionSection = {
    {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, MakeHigh(KC_VERSION_MAJOR, KC_VERSION_MINOR),
     MakeHigh(KC_VERSION_PATCH, KC_VERSION_TWEAK), MakeHigh(KC_VERSION_MAJOR, KC_VERSION_MINOR),
     MakeHigh(KC_VERSION_PATCH, KC_VERSION_TWEAK), VS_FFI_FILEFLAGSMASK, 0, 0, VFT_APP, 0, 0, 0},
    KC_VERSION_STRINGS};

// Copies raw file bytes over out, so T must be a plain struct with the file's layout and byte
// order. A short read is a failure and may leave out partly written.
template <class T>
bool ReadAt(QFile &file, qint64 offset, T &out)
{
    return file.seek(offset) && file.read(reinterpret_cast<char *>(&out), sizeof out) == qint64(sizeof out);
}

QByteArray ReadBytes(QFile &file, quint64 offset, quint64 size)
{
    // The offset is compared first so that the unsigned subtraction cannot wrap, as offset + size
    // could. In a 1000-byte file, offset 900 with size 200 is refused because only 100 bytes are
    // left.
    if (size > quint64(kMaxSectionBytes) || offset > quint64(file.size()) || size > quint64(file.size()) - offset)
        return {};
    if (!file.seek(qint64(offset)))
        return {};
    const QByteArray bytes = file.read(qint64(size));
    // A partial read gives nothing at all, so callers need only handle whole sections or an empty
    // array.
    return bytes.size() == qint64(size) ? bytes : QByteArray();
}

// The named section of an ELF file of one class.
template <class Ehdr, class Shdr>
QByteArray FindSection(QFile &file, const char *sectionName)
{
    Ehdr header;
    // The entry size must match because the entries are located by sizeof(Shdr), and the index of
    // the name table must lie inside the section table before it is used.
    if (!ReadAt(file, 0, header) || header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0
        || header.e_shstrndx >= header.e_shnum)
        return {};
    const auto sectionHeader = [&](int index, Shdr &out) {
        return ReadAt(file, qint64(header.e_shoff) + qint64(index) * qint64(sizeof(Shdr)), out);
    };
    Shdr names;
    if (!sectionHeader(header.e_shstrndx, names))
        return {};
    // When the name table cannot be read, nameTable is empty; the range check in the loop then
    // skips each section and the result is empty.
    const QByteArray nameTable = ReadBytes(file, names.sh_offset, names.sh_size);
    const QByteArray wanted(sectionName);
    for (int i = 0; i < header.e_shnum; ++i) {
        Shdr section;
        // An unreadable header skips just that section. The name offset must fall inside the
        // table, or the pointer formed next would lie outside it.
        if (!sectionHeader(i, section) || section.sh_name >= quint64(nameTable.size()))
            continue;
        const char *name = nameTable.constData() + section.sh_name;
        // SHT_PROGBITS leaves out sections that take no bytes in the file. The length is capped at
        // the rest of the table, so a name without an ending zero is not read past it, and the
        // whole name must match, not just its start.
        if (section.sh_type == SHT_PROGBITS
            && QByteArray(name, qstrnlen(name, uint(nameTable.size() - section.sh_name))) == wanted)
            return ReadBytes(file, section.sh_offset, section.sh_size);
    }
    return {};
}

} // namespace

// The position of a name here is its index in m_strings. kFileVersion (2), kProductName (6) and
// kProductVersion (7) rely on this order, so a change here must be made there as well.
const std::array<const char *, CFileVersionInfo::kStringCount> &CFileVersionInfo::ValueNames()
{
    static const std::array<const char *, kStringCount> names = {
        "CompanyName", "FileDescription", "FileVersion", "InternalName",    "LegalCopyright", "OriginalFileName",
        "ProductName", "ProductVersion",  "Comments",    "LegalTrademarks", "PrivateBuild",   "SpecialBuild"};
    return names;
}

// m_fixed has no initializer of its own, so it is zeroed here. During construction the virtual
// call runs this class's Reset, not an override in a derived class.
CFileVersionInfo::CFileVersionInfo()
{
    Reset();
}

CFileVersionInfo::~CFileVersionInfo() = default;

void CFileVersionInfo::Reset()
{
    std::memset(&m_fixed, 0, sizeof m_fixed);
    for (QString &text : m_strings)
        text.clear();
}

BOOL CFileVersionInfo::Create(const QString &fileName)
{
    Reset();
    return ReadRecord(ReadElfSection(fileName, kVersionSectionName));
}

BOOL CFileVersionInfo::CreateForModule()
{
    return Create(GetModuleFileName());
}

QString CFileVersionInfo::GetModuleFileName()
{
    // Linux adds " (deleted)" to this target once the program file has been removed or replaced by
    // another. Such a path normally does not exist, so the link itself is returned instead.
    const QString target = QFileInfo(QString::fromLatin1(kRunningProgram)).symLinkTarget();
    // A program file replaced since the start is still readable through the link.
    return target.isEmpty() || !QFileInfo::exists(target) ? QString::fromLatin1(kRunningProgram) : target;
}

BOOL CFileVersionInfo::ReadRecord(const QByteArray &section)
{
    Reset();
    VS_FIXEDFILEINFO fixed;
    if (section.size() < qsizetype(sizeof fixed))
        return FALSE;
    // Copied rather than cast, as the bytes of a QByteArray need not be aligned for the struct.
    // m_fixed is set only after the signature matches, so other data never reaches it.
    std::memcpy(&fixed, section.constData(), sizeof fixed);
    if (fixed.dwSignature != VS_FFI_SIGNATURE)
        return FALSE;
    m_fixed = fixed;
    // Name and value in turn, up to an empty name (the section's padding); a
    // text without its ending zero is not read.
    QList<QByteArray> texts = section.mid(sizeof fixed).split('\0');
    // split gives at least one item, even for no input, so there is always one to remove. "A\0"
    // "1\0" splits into "A", "1" and an empty rest; the rest goes and one pair stays.
    texts.removeLast();
    // Only an empty name ends the loop; an empty value is stored as such. A last name without a
    // value is ignored, unknown names are passed over, and of a repeated name the last value
    // stays.
    for (qsizetype i = 0; i + 1 < texts.size() && !texts[i].isEmpty(); i += 2) {
        const QString name = QString::fromUtf8(texts[i]);
        for (int k = 0; k < kStringCount; ++k) {
            if (name == QLatin1String(ValueNames()[k]))
                m_strings[k] = QString::fromUtf8(texts[i + 1]);
        }
    }
    // The fixed record alone is enough for TRUE, even when no string was found.
    return TRUE;
}

// Names are compared exactly, case included. An empty result does not tell a missing name from an
// empty value.
QString CFileVersionInfo::GetValue(const QString &name) const
{
    for (int k = 0; k < kStringCount; ++k) {
        if (name == QLatin1String(ValueNames()[k]))
            return m_strings[k];
    }
    return QString();
}

QByteArray CFileVersionInfo::ReadElfSection(const QString &fileName, const char *sectionName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    unsigned char ident[EI_NIDENT];
    if (file.read(reinterpret_cast<char *>(ident), sizeof ident) != qint64(sizeof ident)
        || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return {};
    // The ELF headers are copied into structs without swapping bytes, so a file of the other byte
    // order would give wrong offsets and is turned away here.
    const unsigned char ownOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != ownOrder)
        return {};
    // The class is taken from the file, not from this build, so a 64-bit program can read a 32-bit
    // file. FindSection starts again at offset 0, because the identification bytes are part of the
    // header.
    if (ident[EI_CLASS] == ELFCLASS64)
        return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, sectionName);
    if (ident[EI_CLASS] == ELFCLASS32)
        return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, sectionName);
    return {};
}

} // namespace COM_CONTROL
